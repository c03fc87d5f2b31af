// SPDX-License-Identifier: GPL-3.0-or-later
// What vorlink64 spends of the C64's cycles on each nibble handshake with
// the PC. The emulated C64 (served KERNAL, the drive answering at once) runs
// vorlink64.prg against the PC's own link code in lock-step: every write of
// the PC runs the C64 until it answers with a new status, and the cycles
// that took are that handshake's cost. The PC answers at once, so the
// figures are the C64's own, as on a real machine where the PC's port
// answers within a few microseconds.
//
// It runs a whole backup and a whole restore of the sample disk and prints,
// per direction, the handshakes inside the sector records (a record's bytes
// after its first, which waits for the drive) and over the whole transfer,
// with the emulated time the C64 spent on them.
//
//   nibble_bench [VORLINK64.PRG]     (build/bin/vorlink64.prg by default)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64/timing.h"
#include "c64sim/sample_disk.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/lockstep_c64.h"
#include "tests/support/test_cable.h"

namespace {

struct Costs {
    std::vector<uint64_t> all;      // every handshake's cycles, in order
    size_t mark = 0;                // where the block in hand began in `all`
    std::vector<uint64_t> records;  // handshakes inside records, after their first byte
};

// A record's handshakes after its first byte, up to its last data byte:
// the first byte waits for the drive, the check byte and the reply are the
// block's framing.
constexpr size_t kRecordBody = 2 * (kRecordSize - 1);

// The C64 sent it: every write of the PC was answered, and the block ended
// with the echoes of the check byte (two) and the reply (the turn and two
// nibbles). The body's last handshake answers the echo of the last data
// byte's first nibble.
void take_received_record(Costs& c)
{
    const size_t framing = 2 + 3 + 1;
    if (c.all.size() < c.mark + kRecordBody + framing) return;
    const size_t end = c.all.size() - framing;
    c.records.insert(c.records.end(), c.all.begin() + long(end - kRecordBody), c.all.begin() + long(end));
}

// The PC sent it, after its turn when it had received last: the body
// starts with the first nibble of the second byte.
void take_sent_record(Costs& c, bool turned)
{
    const size_t first = c.mark + (turned ? 1 : 0) + 2;
    if (c.all.size() < first + kRecordBody) return;
    c.records.insert(c.records.end(), c.all.begin() + long(first), c.all.begin() + long(first + kRecordBody));
}

void receive_block(Joyconnection& pc, unsigned char* s, int n, Costs& c)
{
    c.mark = c.all.size();
    pc.getblock(s, n);
    if (n == kRecordSize) take_received_record(c);
}

void send_block(Joyconnection& pc, unsigned char* s, int n, Costs& c)
{
    c.mark = c.all.size();
    const bool turned = pc.direction == Joyconnection::FROM64;
    pc.putblock(s, n);
    if (n == kRecordSize) take_sent_record(c, turned);
}

void backup(Joyconnection& pc, Costs& c, std::vector<uint8_t>& records)
{
    unsigned char command = 'S';
    send_block(pc, &command, 1, c);
    for (int track = 1; track <= 35; track++) {
        unsigned char go_on = 0;
        send_block(pc, &go_on, 1, c);
        std::vector<unsigned char> record(kRecordSize);
        do {
            receive_block(pc, record.data(), kRecordSize, c);
            records.insert(records.end(), record.begin(), record.end());
        } while (record[1] != calcsectors(track) - 1);
    }
    unsigned char id[2];
    receive_block(pc, &id[0], 1, c);
    receive_block(pc, &id[1], 1, c);
}

void restore(Joyconnection& pc, Costs& c, const std::vector<uint8_t>& disk)
{
    unsigned char command = 'M';
    send_block(pc, &command, 1, c);
    unsigned char id[2] = {'B', 'N'};
    send_block(pc, &id[0], 1, c);
    send_block(pc, &id[1], 1, c);
    size_t at = 0;
    for (int track = 1; track <= 35; track++) {
        unsigned char go_on = 0;
        send_block(pc, &go_on, 1, c);
        for (int sector = 0; sector < calcsectors(track); sector++) {
            unsigned char record[kRecordSize];
            record[0] = uint8_t(track);
            record[1] = uint8_t(sector);
            record[2] = '+';
            record[3] = 7;
            unsigned char sum = 0;
            for (int i = 0; i < 256; i++) sum ^= record[4 + i] = disk[at++];
            record[260] = sum;
            send_block(pc, record, kRecordSize, c);
        }
        unsigned char written = 0xFF;
        receive_block(pc, &written, 1, c);
        while (written != 0) {
            unsigned char ignore = 'I';
            send_block(pc, &ignore, 1, c);
            receive_block(pc, &written, 1, c);
        }
    }
}

uint64_t median(std::vector<uint64_t> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

uint64_t total(const std::vector<uint64_t>& v)
{
    uint64_t t = 0;
    for (uint64_t x : v) t += x;
    return t;
}

void report(const char* what, const Costs& c)
{
    const std::vector<uint64_t>& r = c.records;
    std::printf("%-8s in records: %zu handshakes, mean %.1f cycles, median %llu, fastest %llu, slowest %llu\n",
                what, r.size(), r.empty() ? 0.0 : double(total(r)) / double(r.size()),
                (unsigned long long)median(r), (unsigned long long)(r.empty() ? 0 : *std::min_element(r.begin(), r.end())),
                (unsigned long long)(r.empty() ? 0 : *std::max_element(r.begin(), r.end())));
    const uint64_t all = total(c.all);
    std::printf("%-8s whole:      %zu handshakes, mean %.1f cycles, median %llu; %.2f s of the C64's time "
                "(%.2f s of it in records)\n",
                what, c.all.size(), c.all.empty() ? 0.0 : double(all) / double(c.all.size()),
                (unsigned long long)median(c.all), double(all) / kPalCpuHz, double(total(r)) / kPalCpuHz);
}

}  // namespace

// vorlink64.prg beside the programs, as the build puts it.
std::string default_program(const char* argv0)
{
    if (const char* dir = std::getenv("KIT_BIN_DIR")) return std::string(dir) + "/vorlink64.prg";
    const std::string self(argv0);
    const size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/../bin/vorlink64.prg";
}

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : default_program(argv[0]);
    const std::vector<uint8_t> disk = sample_disk_image();
    static LockstepC64 rig;
    std::string error;
    if (!lockstep_start(rig, path, disk, error)) {
        std::fprintf(stderr, "nibble_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("program: %s\n", path.c_str());
    Joyconnection pc(kTestPortBase);
    pc.init();

    Costs sending, receiving;
    rig.costs = &sending.all;
    std::vector<uint8_t> records;
    backup(pc, sending, records);
    // The restore writes another disk's sectors, so that its result shows.
    std::vector<uint8_t> other(disk);
    for (size_t i = 0; i < other.size(); i++) other[i] = uint8_t(other[i] ^ (i * 7 + 0x5A));
    rig.costs = &receiving.all;
    restore(pc, receiving, other);
    rig.costs = nullptr;

    // The backup must have brought the disk's sectors, byte for byte.
    size_t count = 0;
    bool exact = true;
    for (size_t r = 0; r + kRecordSize <= records.size(); r += kRecordSize, count++) {
        const size_t at = size_t(sector_index(records[r], records[r + 1])) * 256;
        if (!std::equal(records.begin() + long(r + 4), records.begin() + long(r + 260), disk.begin() + long(at)))
            exact = false;
    }
    std::printf("backup: %zu records, %s\n", count, exact ? "every sector as on the disk" : "SECTORS DIFFER");
    const bool written = rig.drive->disk.data == other;
    std::printf("restore: %s\n", written ? "every sector written as sent" : "THE DISK DIFFERS");
    report("backup", sending);
    report("restore", receiving);
    return exact && written ? 0 : 1;
}
