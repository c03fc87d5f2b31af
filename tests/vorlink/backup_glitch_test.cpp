// SPDX-License-Identifier: GPL-3.0-or-later
// A whole backup from vorlink64 on the emulated C64 with one glitch of the
// C64's toggle line, as the PC reads it, placed at one moment of the block
// exchange: on the PC's n-th write to the cable, counted from the end of the
// first synchronisation, which a clean backup makes in a fixed order. The
// glitch lasts as long in the C64's own time as c64sim's glitches do.
//
//   - Right after the PC's 0x08 that turns it to receive the disk ID, while
//     the C64 is away ending its drive code: the glitch passes for the
//     C64's answer to the turn.
//   - Right after the PC's last nibble of its reply to a record, before the
//     C64 has echoed it: the glitch turns the echo of the reply's first
//     nibble into that of its last (0x00's two echoes differ in the toggle
//     alone).
//
// Either way the two ends must stay in step: the backup ends on its own,
// with every sector in its place and all 683 counted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "c64sim/emulated.h"
#include "c64sim/sim_log.h"
#include "cable/cable.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"
#include "tests/vorlink/ops_support.h"
#include "tests/vorlink/wait_script.h"
#include "vorlink/operations.h"

namespace {

// The PC's writes per exchange of a clean backup, from the link's rules: a
// byte sent is two nibbles, a byte received two echoes; a block received
// after one received starts with the turn (0x08, 0x00); its reply goes out
// after a turn to send (0x1F).
constexpr long kCommandWrites = 2 * 2 + 2 + 2;         // 'S', its sum, the turn, the reply's echoes
constexpr long kFirstGoOnWrites = 1 + kCommandWrites;   // after the command's reply came in
constexpr long kGoOnWrites = kCommandWrites;            // after a record went out
constexpr long kRecordEchoes = 2 * (kRecordSize + 1);
constexpr long kReplyWrites = 1 + 2;
constexpr long kFirstRecordWrites = kRecordEchoes + kReplyWrites;  // right after the go-on byte
constexpr long kRecordWrites = 2 + kFirstRecordWrites;             // after another record

// Index of the first write of track `track`'s go-on block.
long track_start(int track)
{
    long n = kCommandWrites;
    for (int t = kFirstTrack; t < track; t++)
        n += (t == kFirstTrack ? kFirstGoOnWrites : kGoOnWrites) + kFirstRecordWrites +
             (calcsectors(t) - 1) * kRecordWrites;
    return n;
}

// Index of the first write of the record of `sector` in `track`.
long record_start(int track, int sector)
{
    long n = track_start(track) + (track == kFirstTrack ? kFirstGoOnWrites : kGoOnWrites);
    if (sector > 0) n += kFirstRecordWrites + (sector - 1) * kRecordWrites;
    return n;
}

long record_end(int track, int sector)
{
    return record_start(track, sector) + (sector == 0 ? kFirstRecordWrites : kRecordWrites);
}

// The status register's bit for the C64's toggle line.
constexpr uint8_t kToggleStatusBit = 0x80;

// One glitch of the C64's toggle line as the PC reads it: from the PC's
// write `target` on, until the C64's own time has passed by `length_us`.
// The write reaches the C64 only once the PC has read the lines after it,
// so that the glitch is there before the C64 can answer.
struct ToggleGlitch {
    CableRegisters* cable = nullptr;
    long target = -1;
    uint32_t length_us = 0;
    long count = 0;
    int written_at_target = -1;
    bool held_back = false;
    uint8_t held_value = 0;
    bool active = false;
    bool seen = false;
    uint32_t started_us = 0;

    void write(CableRegisters* c, uint8_t value)
    {
        if (count++ == target) {
            written_at_target = value;
            held_back = true;
            held_value = value;
            active = true;
            started_us = c->far_clock_us.load();
            return;
        }
        cable_pc_write(c, value);
    }

    uint8_t read(uint8_t status)
    {
        if (!active) return status;
        if (int32_t(cable->far_clock_us.load() - started_us) >= int32_t(length_us)) {
            active = false;
            if (held_back) {
                held_back = false;
                cable_pc_write(cable, held_value);
            }
            return status;
        }
        seen = true;
        if (held_back) {
            held_back = false;
            cable_pc_write(cable, held_value);
        }
        return uint8_t(status ^ kToggleStatusBit);
    }
};

// Cycles of c64sim's glitch as the C64's microseconds.
uint32_t glitch_us(int cycles) { return uint32_t(cycles * 1000000LL / 985248); }

// A stall means the ends never got back in step: q ends the backup then,
// and the checks below fail instead of the test hanging.
void give_up_at_notice(const char* text)
{
    if (text) test_console_feed_keys("q");
}

struct Moment {
    const char* name;
    long write;          // the PC's write after which the glitch starts
    uint8_t written;     // what the PC writes there
    int cycles;          // how long the glitch lasts
};

class BackupGlitch : public ::testing::TestWithParam<Moment> {
protected:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
    }
    void TearDown() override
    {
        test_cable_reset();
        test_console_reset();
    }
    TempDir dir;
};

TEST_P(BackupGlitch, EndsOnItsOwnWithEverySectorInPlace)
{
    const Moment& m = GetParam();
    ASSERT_TRUE(file_exists(kit_program("vorlink64.prg"))) << "no " << kit_program("vorlink64.prg");
    const std::vector<uint8_t> disk = patterned_disk();
    const std::string disk_path = dir.file("drive.d64");
    write_file(disk_path, as_string(disk));
    const std::string log_path = dir.file("c64.log");

    CableRegisters registers;
    cable_init(&registers, "emulated");
    SimLog log;
    std::string error;
    sim_log_open(log, log_path, error);
    EmulatedOptions options;
    options.program = kit_program("vorlink64.prg");
    options.disk = disk_path;
    // Glitches on, so that the C64 says its lines may glitch (the PC then
    // holds what it must), but none of its own before the one placed here.
    options.glitches = true;
    options.glitch_gap_seconds = 100000;
    test_cable_wire(&registers);
    std::atomic<bool> stop{false}, nmi{false};
    std::thread far([&] { emulated_run(options, &registers, &log, stop, nmi); });

    LinkWatch watch;
    watch.show_notice = give_up_at_notice;
    watch.stall_seconds = 3;
    ToggleGlitch glitch;
    glitch.cable = &registers;
    glitch.target = m.write;
    glitch.length_us = glitch_us(m.cycles);
    int result = -1;
    std::string summary;
    const std::string base = dir.file("DISK");
    {
        Joyconnection j(kTestPortBase);
        j.watch = &watch;
        j.init();
        test_cable_tap([&](CableRegisters* c, uint8_t value) { glitch.write(c, value); });
        test_cable_read_tap([&](uint8_t status) { return glitch.read(status); });
        WaitScript keys({base + "\r", " "});
        result = getdisk(j);
        if (keys.waits().size() == 2) summary = keys.waits()[1].status();
        test_cable_tap(nullptr);
        test_cable_read_tap(nullptr);
    }
    stop.store(true);
    far.join();
    sim_log_close(log);
    test_cable_wire(nullptr);

    EXPECT_EQ(glitch.written_at_target, m.written) << "the glitch missed its moment";
    EXPECT_TRUE(glitch.seen) << "the PC never read the glitched line";
    EXPECT_FALSE(watch.given_up) << "the two ends waited on each other";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(std::regex_match(summary, std::regex(R"(Backup DISK: 683 ok 0 other \d+s \[any key\])"))) << summary;
    EXPECT_TRUE(read_file(base + ".D64") == as_string(disk)) << "a sector is out of its place";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, BackupGlitch,
    ::testing::Values(Moment{"TurnForTheDiskId", track_start(kLastTrack + 1), 0x08, 533},
                      Moment{"TurnForARecordAfterARecord", record_start(1, 1), 0x08, 533},
                      Moment{"ReplyToARecordLastNibble", record_end(1, 6) - 1, 0x10, 490},
                      Moment{"ReplyToATracksLastRecordLastNibble", record_end(11, 20) - 1, 0x10, 490}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
