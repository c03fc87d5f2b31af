// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer tool's side of the cable against an arbitrary far end, on
// the test console and the in-process test cable with a scripted C64, as
// the unit tests run it. The first input byte picks one of four targets:
//
//   0  printdir on an arbitrary record buffer: the listing stays in its
//      columns (the status line aside) and ends with the free blocks line.
//   1  the backup against a stream of records (in order, repeats, early
//      last sectors, too many records, records for other tracks): the image
//      pair must hold what a plain model of the track buffer stores.
//   2  the drive's directory against such a stream: the screen must be the
//      one printdir gives for the model's buffer.
//   3  the restore against arbitrary write statuses, answered R, I, Q or
//      other keys: the far end must get every record of the image and the
//      replies the keys ask for, and the restore must end as they say.
//
// The rest of the input steers the stream byte by byte; where it runs out
// the far end behaves as the companion program does.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "image/c64diskfile.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"
#include "tests/vorlink/scripted_c64.h"
#include "vorlink/operations.h"

// The link's 1 ms pauses give a real C64 time to turn around; the scripted
// far end follows the handshake alone, so a short pause keeps each input
// fast. The synchronisation sweep still waits long enough to see its echo.
// (The target is linked with --wrap for delay_ms.)
extern "C" void __wrap__Z8delay_msi(int) { usleep(50); }

namespace {

std::string folder;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "far end: %s\n%s", what.c_str(), test_console_dump().c_str());
    std::abort();
}

// The input as a byte source; 0xFF ("as the companion does") once used up.
struct Steer {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0xFF; }
};

// Keys handed to the program whenever it waits for one: first the queued
// steps, then 'i' (any key for a listing's pause, Ignore at a write error).
std::mutex keys_mutex;
std::deque<std::string> key_steps;

void feed_keys_on_wait(std::deque<std::string> steps)
{
    {
        std::lock_guard<std::mutex> lock(keys_mutex);
        key_steps = std::move(steps);
    }
    test_console_set_empty_read_hook([] {
        std::string step = "i";
        {
            std::lock_guard<std::mutex> lock(keys_mutex);
            if (!key_steps.empty()) {
                step = key_steps.front();
                key_steps.pop_front();
            }
        }
        test_console_feed_keys(step);
        return true;
    });
}

void make_record(uint8_t* r, uint8_t track, uint8_t sector, uint32_t serial)
{
    r[kRecordTrack] = track;
    r[kRecordSector] = sector;
    r[kRecordStatus] = uint8_t(0x20 + serial % 0x5F);
    r[kRecordMarker] = uint8_t(serial >> 3);
    for (int i = 0; i < kSectorBytes; i++) r[kRecordData + i] = uint8_t(serial * 7 + i * 13 + track);
    r[kRecordChecksum] = uint8_t(serial * 3);
}

// The track buffer as the rules have it: a repeat of the record stored last
// replaces it, a repeat with nothing stored in this track is dropped, and
// records beyond the 22 slots land in the last one.
struct ModelBuffer {
    std::vector<uint8_t> slots = std::vector<uint8_t>(kBackupBufferSize, 0);
    int stored = 0;
    bool has_previous = false;
    uint8_t oldtrack = 0, oldsector = 0;

    void clear_for_backup()
    {
        std::fill(slots.begin(), slots.end(), 0);
        for (int n = 0; n < kBackupBufferRecords; n++) slots[n * kRecordSize + kRecordStatus] = '?';
        stored = 0;
    }
    // True when the record was stored (not dropped).
    bool store(const uint8_t* r)
    {
        if (has_previous && r[kRecordTrack] == oldtrack && r[kRecordSector] == oldsector) {
            if (stored == 0) return false;
            std::memcpy(&slots[(stored - 1) * kRecordSize], r, kRecordSize);
            return true;
        }
        const int n = stored < kBackupBufferRecords ? stored : kBackupBufferRecords - 1;
        std::memcpy(&slots[n * kRecordSize], r, kRecordSize);
        if (stored < kBackupBufferRecords) stored++;
        has_previous = true;
        oldtrack = r[kRecordTrack];
        oldsector = r[kRecordSector];
        return true;
    }
};

// The next record of a track's stream. Steering byte b: 0-159 the next
// sector in order, 160-191 the record just sent again, 192-207 the track's
// last sector (early), 208-223 a record of another track, 224-239 any
// sector number, 240-254 a sector beyond the track. 255 (or no input) is
// the next sector in order. After 64 records the last sector comes.
void next_record(Steer& steer, uint8_t* r, const uint8_t* previous, int tr, int& in_order, int count,
                 uint32_t& serial)
{
    const int se = calcsectors(tr);
    const uint8_t b = steer.next();
    serial++;
    if (count >= 64) {
        make_record(r, uint8_t(tr), uint8_t(se - 1), serial);
    } else if (b >= 160 && b < 192 && count > 0) {
        std::memcpy(r, previous, kRecordSize);
        r[kRecordStatus] = uint8_t(0x20 + serial % 0x5F);
        r[kRecordData] = uint8_t(serial);
    } else if (b >= 192 && b < 208) {
        make_record(r, uint8_t(tr), uint8_t(se - 1), serial);
    } else if (b >= 208 && b < 224) {
        make_record(r, steer.next(), uint8_t(in_order), serial);
    } else if (b >= 224 && b < 240) {
        make_record(r, uint8_t(tr), steer.next(), serial);
    } else if (b >= 240 && b < 255) {
        make_record(r, uint8_t(tr), uint8_t(se + (b - 240)), serial);
    } else {
        make_record(r, uint8_t(tr), uint8_t(in_order < se ? in_order : se - 1), serial);
        in_order++;
    }
}

void run_printdir(Steer& steer)
{
    std::vector<uint8_t> buffer(kBackupBufferSize);
    const int filled = steer.next() % (kBackupBufferRecords + 1);
    for (uint8_t& b : buffer) b = steer.more() ? steer.next() : 0;
    feed_keys_on_wait({});
    printdir(buffer.data(), filled);
    bool free_line = false;
    // Columns 1-44 of row 25 are the status line, which may say that the
    // listing waits for a key.
    for (int row = 1; row <= 25; row++) {
        if (row < 25 && test_console_text(1, row, 44) != std::string(44, ' ')) fail("the listing wrote left of column 45");
        if (test_console_text(50, row, 12) == " BLOCKS FREE") free_line = true;
    }
    if (!free_line) fail("no free blocks line");
}

void run_backup(Steer& steer)
{
    ModelBuffer model;
    model.has_previous = true;  // the track and sector stored last start at 0/0
    std::string want_d64, want_q64;
    bool script_ok = true;
    ScriptedC64 far([&](Wire& w) {
        uint8_t command = 0, go_on = 0;
        if (!far_receive_byte(w, command)) return false;
        if (command != 'S') return script_ok = false;
        uint32_t serial = 0;
        uint8_t record[kRecordSize], previous[kRecordSize] = {};
        for (int tr = kFirstTrack; tr <= kLastTrack; tr++) {
            if (!far_receive_byte(w, go_on)) return false;
            if (go_on != 0) return script_ok = false;
            model.clear_for_backup();
            int in_order = 0, sector = 0;
            for (int count = 0; sector < calcsectors(tr) - 1; count++) {
                next_record(steer, record, previous, tr, in_order, count, serial);
                if (!far_send_record(w, record)) return false;
                std::memcpy(previous, record, kRecordSize);
                if (model.store(record)) sector = record[kRecordSector];
            }
            for (int s = 0; s < calcsectors(tr); s++) {
                const uint8_t* r = &model.slots[s * kRecordSize];
                want_d64.append(reinterpret_cast<const char*>(r + kRecordData), kSectorBytes);
                want_q64 += char(r[kRecordStatus]);
                want_q64 += char(r[kRecordMarker]);
                want_q64 += char(r[kRecordChecksum]);
            }
        }
        const uint8_t id1 = steer.next(), id2 = steer.next();
        want_q64 = std::string(1, char(id1)) + char(id2) + want_q64;
        return far_send_byte(w, id1) && far_send_byte(w, id2);
    });
    const std::string base = folder + "/BACKUP";
    feed_keys_on_wait({base + "\r"});
    Joyconnection joy(kTestPortBase);
    joy.init();
    const int result = getdisk(joy);
    if (!far.finished()) fail("the far end's script did not finish");
    if (!script_ok) fail("the PC sent an unexpected command or go-on byte");
    if (result != 0) fail("the backup did not complete");
    if (read_file(base + ".D64") != want_d64) fail("the D64 image differs from the model's track buffers");
    if (read_file(base + ".Q64") != want_q64) fail("the Q64 file differs from the model's track buffers");
    std::remove((base + ".D64").c_str());
    std::remove((base + ".Q64").c_str());
}

void run_directory(Steer& steer)
{
    ModelBuffer model;
    bool script_ok = true;
    ScriptedC64 far([&](Wire& w) {
        uint8_t command = 0, go_on = 0;
        if (!far_receive_byte(w, command) || !far_receive_byte(w, go_on)) return false;
        if (command != 'D' || go_on != 0) return script_ok = false;
        uint32_t serial = 0;
        uint8_t record[kRecordSize], previous[kRecordSize] = {};
        int in_order = 0, sector = 0;
        for (int count = 0; sector < calcsectors(18) - 1; count++) {
            next_record(steer, record, previous, 18, in_order, count, serial);
            // Directory sectors: the data steered too, so that the listing
            // follows links and shows entries.
            for (int i = 0; i < 8; i++) record[kRecordData + i * 32 + (i & 3)] = steer.next();
            if (!far_send_record(w, record)) return false;
            std::memcpy(previous, record, kRecordSize);
            model.store(record);
            sector = record[kRecordSector];
        }
        return true;
    });
    feed_keys_on_wait({});
    Joyconnection joy(kTestPortBase);
    joy.init();
    showc64dir(joy);
    if (!far.finished()) fail("the far end's script did not finish");
    if (!script_ok) fail("the PC sent an unexpected request");
    std::vector<std::string> got;
    for (int row = 1; row <= 25; row++) got.push_back(test_console_row(row));
    test_console_reset();
    feed_keys_on_wait({});
    printdir(model.slots.data(), model.stored);
    for (int row = 1; row <= 25; row++)
        if (test_console_row(row) != got[row - 1]) fail("the listing differs from the model's buffer");
}

std::string image_d64, image_q64;

void run_restore(Steer& steer)
{
    const std::string base = folder + "/RESTORE";
    const bool companion = steer.next() & 1;
    write_file(base + ".D64", image_d64);
    if (companion) write_file(base + ".Q64", image_q64);
    else std::remove((base + ".Q64").c_str());

    // The keys for the write error questions, in the order they are asked;
    // 'x' is ignored by the question, so the next key answers it.
    static const char keys[] = {'r', 'i', 'q', 'x', 'R', 'I', 'Q'};
    std::deque<std::string> steps = {base + "\r", " "};
    std::vector<uint8_t> want_replies;
    std::vector<uint8_t> statuses;
    for (int n = 0; n < 40 && steer.more(); n++) statuses.push_back(steer.next());
    for (int n = 0; n < 40; n++) {
        const char key = keys[steer.next() % sizeof keys];
        steps.push_back(std::string(1, key));
    }
    feed_keys_on_wait(steps);
    // The replies the keys ask for: each question takes keys until one of
    // r, i, q; past the steered keys every question is answered with 'i'.
    std::deque<char> answer_keys;
    for (size_t i = 2; i < steps.size(); i++) answer_keys.push_back(steps[i][0]);

    bool script_ok = true;
    std::string problem;
    bool quit = false;
    ScriptedC64 far([&](Wire& w) {
        uint8_t b = 0;
        uint8_t id[2];
        if (!far_receive_byte(w, b)) return false;
        if (b != 'M') return problem = "no restore command", script_ok = false;
        if (!far_receive_byte(w, id[0]) || !far_receive_byte(w, id[1])) return false;
        const uint8_t want_id1 = companion ? uint8_t(image_q64[0]) : kDefaultId1;
        const uint8_t want_id2 = companion ? uint8_t(image_q64[1]) : kDefaultId2;
        if (id[0] != want_id1 || id[1] != want_id2) return problem = "wrong disk ID", script_ok = false;
        size_t next_status = 0;
        for (int tr = kFirstTrack; tr <= kLastTrack && !quit; tr++) {
            if (!far_receive_byte(w, b)) return false;
            if (b != 0) return problem = "stopped without being asked", script_ok = false;
            for (int s = 0; s < calcsectors(tr); s++) {
                uint8_t r[kRecordSize];
                if (wire_receive_block(w, r, kRecordSize) != WireResult::ok) return false;
                const int index = sector_index(tr, s);
                const uint8_t* data = reinterpret_cast<const uint8_t*>(image_d64.data()) + d64_offset_of_index(index);
                uint8_t status = kDefaultStatus, marker = kDefaultMarker, checksum = sector_checksum(data);
                if (companion) {
                    const char* q = image_q64.data() + q64_offset_of_index(index);
                    status = uint8_t(q[0]), marker = uint8_t(q[1]), checksum = uint8_t(q[2]);
                }
                if (r[kRecordTrack] != tr || r[kRecordSector] != s || r[kRecordStatus] != status ||
                    r[kRecordMarker] != marker || r[kRecordChecksum] != checksum ||
                    std::memcmp(r + kRecordData, data, kSectorBytes) != 0)
                    return problem = "record " + std::to_string(tr) + "/" + std::to_string(s) + " differs",
                           script_ok = false;
            }
            for (;;) {
                const uint8_t status = next_status < statuses.size() ? statuses[next_status++] : 0;
                if (!far_send_byte(w, status)) return false;
                if (status == 0) break;
                if (!far_receive_byte(w, b)) return false;
                char key = 'i';
                while (!answer_keys.empty()) {
                    key = char(std::tolower(answer_keys.front()));
                    answer_keys.pop_front();
                    if (key != 'x') break;
                    key = 'i';
                }
                const uint8_t want = key == 'r' ? 'R' : key == 'q' ? 'Q' : 'I';
                if (b != want) return problem = "reply " + std::to_string(b) + " to a write error", script_ok = false;
                if (want == 'Q') quit = true;
            }
        }
        return true;
    });
    Joyconnection joy(kTestPortBase);
    joy.init();
    const int result = putdisk(joy);
    if (!far.finished()) fail("the far end's script did not finish");
    if (!script_ok) fail(problem);
    if (result != (quit ? 1 : 0)) fail("the restore's result does not follow the answers");
    if (read_file(base + ".D64") != image_d64) fail("the restore changed the image");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char dir[] = "/tmp/fuzz-vorlink-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    folder = dir;
    image_d64.resize(174848);
    for (size_t i = 0; i < image_d64.size(); i++) image_d64[i] = char(i * 31 + (i >> 8) * 5);
    image_q64 = "X7";
    for (int i = 0; i < 683; i++) image_q64 += std::string{char(0x21 + i % 90), char(i), char(i * 3)};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    Steer steer{data + 1, size - 1};
    test_cable_reset();
    test_console_reset();
    switch (data[0] % 4) {
    case 0: run_printdir(steer); break;
    case 1: run_backup(steer); break;
    case 2: run_directory(steer); break;
    default: run_restore(steer); break;
    }
    test_console_set_empty_read_hook({});
    test_console_reset();
    return 0;
}
