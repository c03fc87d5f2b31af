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
#include <memory>
#include <string>
#include <vector>

#include "c64/machine.h"
#include "c64/prg.h"
#include "c64/timing.h"
#include "c64sim/sample_disk.h"
#include "c64sim/sim_log.h"
#include "cable/cable.h"
#include "drive/drive1541.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"

// The PC's pauses cost the C64 nothing in lock-step: they are left out.
extern "C" void __wrap__Z8delay_msi(int) {}

namespace {

// Reads of an unchanged port A after which the C64 is taken to wait for the
// PC without an answer (the machine itself sleeps on the cable at 200).
constexpr uint32_t kQuietReads = 150;
constexpr uint64_t kLongestAnswer = 50000000;  // cycles: a C64 that never answers
constexpr uint64_t kStartUp = 2500000;         // cycles: past the save offer

struct Costs {
    std::vector<uint64_t> all;      // every handshake's cycles, in order
    size_t mark = 0;                // where the block in hand began in `all`
    std::vector<uint64_t> records;  // handshakes inside records, after their first byte
};

struct Bench {
    CableRegisters cable;
    std::unique_ptr<Drive1541> drive{new Drive1541};
    std::unique_ptr<Machine> machine{new Machine};
    Costs* costs = nullptr;
    bool failed = false;
};

Bench* the_bench = nullptr;

uint8_t shown(const Bench& b) { return uint8_t(b.cable.status.load() & 0xFF); }

// Runs the C64 until its status changes or it waits for the PC unanswered.
void run_until_answer(Bench& b)
{
    Machine& m = *b.machine;
    const uint8_t before = shown(b);
    const uint64_t start = m.cpu.cycles;
    while (shown(b) == before) {
        if (!machine_step(m)) {
            std::fprintf(stderr, "nibble_bench: the C64 stopped: %s\n", m.stop_message.c_str());
            std::exit(1);
        }
        if (m.unchanged_reads >= kQuietReads) break;
        if (m.cpu.cycles - start > kLongestAnswer) {
            std::fprintf(stderr, "nibble_bench: the C64 did not answer\n");
            std::exit(1);
        }
    }
    if (shown(b) != before && b.costs) b.costs->all.push_back(m.cpu.cycles - start);
    test_cable_set_status(shown(b));
}

void on_pc_write(uint8_t value)
{
    cable_pc_write(&the_bench->cable, value);
    run_until_answer(*the_bench);
}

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

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : kit_program("vorlink64.prg");
    Prg prg;
    std::string error;
    if (!prg_load_file(path, prg, error)) {
        std::fprintf(stderr, "nibble_bench: %s\n", error.c_str());
        return 1;
    }
    static Bench bench;
    the_bench = &bench;
    cable_init(&bench.cable, "emulated");
    const std::vector<uint8_t> disk = sample_disk_image();
    if (!drive_insert_image(*bench.drive, disk, false, error)) {
        std::fprintf(stderr, "nibble_bench: %s\n", error.c_str());
        return 1;
    }
    TempDir dir;
    SimLog log;
    if (!sim_log_open(log, dir.file("log"), error)) {
        std::fprintf(stderr, "nibble_bench: %s\n", error.c_str());
        return 1;
    }
    Machine& m = *bench.machine;
    machine_power_on(m, &bench.cable, bench.drive.get(), &log, MachineOptions{});
    machine_load(m, prg.load_address, prg.bytes);
    machine_sys(m, prg.start_address);
    while (m.cpu.cycles < kStartUp || m.unchanged_reads < kQuietReads)
        if (!machine_step(m)) {
            std::fprintf(stderr, "nibble_bench: the C64 stopped: %s\n", m.stop_message.c_str());
            return 1;
        }

    test_cable_reset();
    test_console_reset();
    test_cable_set_status(shown(bench));
    ScriptedPeer peer;
    peer.on_write = on_pc_write;
    test_cable_script(peer);

    std::printf("program: %s\n", path.c_str());
    Costs setup, sending, receiving;
    bench.costs = &setup;
    Joyconnection pc(kTestPortBase);
    pc.init();

    bench.costs = &sending;
    std::vector<uint8_t> records;
    backup(pc, sending, records);
    bench.costs = &receiving;
    // The restore writes another disk's sectors, so that its result shows.
    std::vector<uint8_t> other(disk);
    for (size_t i = 0; i < other.size(); i++) other[i] = uint8_t(other[i] ^ (i * 7 + 0x5A));
    restore(pc, receiving, other);
    bench.costs = nullptr;

    // The backup must have brought the disk's sectors, byte for byte.
    size_t at = 0;
    bool exact = true;
    for (size_t r = 0; r + kRecordSize <= records.size(); r += kRecordSize) {
        const int track = records[r], sector = records[r + 1];
        const size_t index = size_t(sector_index(track, sector));
        if (!std::equal(records.begin() + long(r + 4), records.begin() + long(r + 260), disk.begin() + long(index * 256)))
            exact = false;
        at++;
    }
    std::printf("backup: %zu records, %s\n", at, exact ? "every sector as on the disk" : "SECTORS DIFFER");
    const bool written = bench.drive->disk.data == other;
    std::printf("restore: %s\n", written ? "every sector written as sent" : "THE DISK DIFFERS");
    report("backup", sending);
    report("restore", receiving);
    sim_log_close(log);
    return exact && written ? 0 : 1;
}
