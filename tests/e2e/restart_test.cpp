// SPDX-License-Identifier: GPL-3.0-or-later
// Either end of the cable ended and started again in the middle of an
// operation, in a real terminal: vorlink ended by SIGTERM (its new program's
// first operation works), or c64sim killed or stopped and started again on
// the same cable (vorlink's notice, q, a fresh synchronisation). After each,
// the next backup is byte for byte the disk in the drive.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

constexpr int kOperationTimeoutMs = 90000;
// The drive's pause per sector, so that the operation is still under way
// when the test ends one of the programs at its moment. A backup or restore
// is held up until 200 sectors after its moment (0.6 s at the short pause),
// well past the moment the test ends a program; a directory has a dozen
// sectors after it, which need the long pause. After them the drive goes
// at full speed again, so that the backup after the restart does not wait.
constexpr int kShortSectorDelayMs = 3;
constexpr int kLongSectorDelayMs = 10;
constexpr int kSectorsAfterTheMoment = 200;
constexpr int kDirectorySectors = 19;   // a directory: its whole track

// The sectors held up when the moment comes at track `track`, sector `sector`.
int delayed_up_to(int track, int sector) { return sector_index(track, sector) + kSectorsAfterTheMoment; }

enum class Operation { backup, restore, directory };
enum class Restarted { vorlink, c64sim_killed, c64sim_stopped };

struct RestartCase {
    const char* name;
    Operation operation;
    const char* faults;
    const char* moment;  // the c64sim log line (or, with a write error, the screen text) to restart at
    Restarted end;
    int sector_delay_ms = kShortSectorDelayMs;
    int delayed_sectors = 0;  // 0: none (c64sim --sector-delay MS holds up every sector)
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

// A disk whose every sector holds a pattern of its own.
std::vector<uint8_t> patterned(const char* name, int salt)
{
    D64Builder b(name, "R5");
    b.add_file("SOMETHING", kFilePrg, 9);
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        if (t == kDirectoryTrack) continue;
        for (int s = 0; s < calcsectors(t); s++) {
            uint8_t* data = b.sector(t, s);
            for (int i = 0; i < kSectorBytes; i++) data[i] = uint8_t(t * 13 + s * 7 + i + salt);
        }
    }
    return b.image();
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool answer_file_prompt(VorlinkSession& s, const std::string& name)
{
    if (!s.terminal().wait_for_text("Enter PC filename :")) return false;
    s.terminal().send_text(name);
    s.terminal().send_key("Enter");
    return true;
}

bool start_operation(VorlinkSession& s, Operation op)
{
    switch (op) {
    case Operation::backup:
        s.terminal().send_text("1");
        return answer_file_prompt(s, "FIRST");
    case Operation::restore:
        s.terminal().send_text("2");
        if (!answer_file_prompt(s, "IMAGE")) return false;
        if (!s.terminal().wait_for_text("Insert Destination disk in the C64 drive (Space)")) return false;
        s.terminal().send_text(" ");
        return true;
    case Operation::directory:
        s.terminal().send_text("3");
        return true;
    }
    return false;
}

class EndRestarted : public ::testing::TestWithParam<RestartCase> {};

TEST_P(EndRestarted, NextOperationWorks)
{
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    const RestartCase& c = GetParam();
    C64SimSetup setup{patterned("IN THE DRIVE", 0), c.faults, 1, c.sector_delay_ms};
    setup.sector_delay_blocks = c.delayed_sectors;
    setup.stall_seconds = 1;
    VorlinkSession s(setup);
    ASSERT_TRUE(s.ready()) << s.problem();
    write_file(s.file("IMAGE.D64"), text_of(patterned("TO RESTORE", 99)));

    ASSERT_TRUE(start_operation(s, c.operation)) << s.terminal().screen();
    if (std::string(c.moment).rfind("Error writing", 0) == 0)
        ASSERT_TRUE(s.terminal().wait_for_text(c.moment, kOperationTimeoutMs)) << s.terminal().screen();
    else
        ASSERT_TRUE(s.wait_for_log(c.moment, kOperationTimeoutMs)) << s.terminal().screen();

    if (c.end == Restarted::vorlink) {
        ASSERT_TRUE(s.restart_vorlink()) << s.problem();
    } else {
        ASSERT_TRUE(s.restart_c64sim(c.end == Restarted::c64sim_killed ? SIGKILL : SIGTERM)) << s.problem();
        ASSERT_TRUE(s.terminal().wait_for_row(25, std::regex("q stops"), 10000)) << s.terminal().screen();
        s.terminal().send_text("q");
        if (c.operation != Operation::directory) {
            // Ended as a stop between tracks: its summary waits for a key.
            ASSERT_TRUE(s.terminal().wait_for_row(25, std::regex("stopped by q"), 10000)) << s.terminal().screen();
            s.terminal().send_text(" ");
        }
        // The new simulator's log starts afresh: its first line is the new
        // synchronisation, after which the menu takes keys again.
        ASSERT_TRUE(s.wait_for_log("sync", 20000)) << s.terminal().screen();
        ASSERT_TRUE(s.wait_for_menu(20000)) << s.terminal().screen();
        EXPECT_FALSE(file_exists(s.file("FIRST.D64")));
    }

    s.terminal().send_text("1");
    ASSERT_TRUE(answer_file_prompt(s, "AFTER")) << s.terminal().screen();
    ASSERT_TRUE(s.wait_for_log("backup complete", kOperationTimeoutMs)) << s.terminal().screen();
    ASSERT_TRUE(s.terminal().wait_for_row(25, std::regex("^Backup AFTER: 683 ok"))) << s.terminal().screen();
    s.terminal().send_text(" ");
    ASSERT_TRUE(s.wait_for_menu()) << s.terminal().screen();
    EXPECT_TRUE(read_file(s.file("AFTER.D64")) == text_of(s.drive_disk())) << "the backup is not the disk";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, EndRestarted,
    ::testing::Values(
        RestartCase{"VorlinkInsideABackup", Operation::backup, "", "c64>pc 261 t=13 s=7 ", Restarted::vorlink,
                    kShortSectorDelayMs, delayed_up_to(13, 7)},
        RestartCase{"VorlinkInsideARestore", Operation::restore, "", "pc>c64 261 t=4 s=10 ", Restarted::vorlink,
                    kShortSectorDelayMs, delayed_up_to(4, 10)},
        RestartCase{"VorlinkAtAWriteError", Operation::restore, "write-error=3", "Error writing track 3",
                    Restarted::vorlink, kShortSectorDelayMs, delayed_up_to(3, 0)},
        RestartCase{"VorlinkInsideADirectory", Operation::directory, "", "c64>pc 261 t=18 s=4 ",
                    Restarted::vorlink, kLongSectorDelayMs, kDirectorySectors},
        RestartCase{"C64simKilledInsideABackup", Operation::backup, "", "c64>pc 261 t=13 s=7 ",
                    Restarted::c64sim_killed, kShortSectorDelayMs, delayed_up_to(13, 7)},
        RestartCase{"C64simStoppedInsideARestore", Operation::restore, "", "pc>c64 261 t=4 s=10 ",
                    Restarted::c64sim_stopped, kShortSectorDelayMs, delayed_up_to(4, 10)},
        RestartCase{"C64simKilledInsideADirectory", Operation::directory, "", "c64>pc 261 t=18 s=4 ",
                    Restarted::c64sim_killed, kLongSectorDelayMs, kDirectorySectors}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
