// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink in a real terminal against vorlink64.prg, the C64 program of this
// kit, running on the emulated C64 with its 1541 (c64sim --companion): the
// real speed, either end started again in the middle of an operation, the
// receiver, and the save offer. The operations' cases that every far end
// shares are in far_ends_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/e2e_steps.h"

namespace {

constexpr int kOperationTimeoutMs = 90000;

std::vector<uint8_t> companion_prg()
{
    const std::string bytes = read_file(kit_program("vorlink64.prg"));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A disk with a directory, whose free sectors each hold a pattern of their
// own so that a misplaced sector shows.
D64Builder fixture_builder()
{
    D64Builder b("COMPANION DISK", "C7");
    b.add_file("FIRST FILE", kFilePrg, 9);
    b.add_file("NOTES", kFileSeq, 2);
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        if (t == kDirectoryTrack) continue;
        for (int s = 0; s < calcsectors(t); s++) {
            uint8_t* data = b.sector(t, s);
            bool empty = true;
            for (int i = 0; i < kSectorBytes; i++) empty = empty && data[i] == 0;
            if (empty)
                for (int i = 0; i < kSectorBytes; i++) data[i] = uint8_t(t * 31 + s * 7 + i);
        }
    }
    return b;
}

std::vector<uint8_t> fixture_disk() { return fixture_builder().image(); }

C64SimSetup companion_setup(std::vector<uint8_t> disk, std::vector<std::string> c64sim_args = {})
{
    C64SimSetup setup;
    setup.disk = std::move(disk);
    setup.companion_prg = companion_prg();
    setup.c64sim_args = std::move(c64sim_args);
    return setup;
}

std::string as_string(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The last lines of c64sim's log, for a failure's message.
std::string log_tail(const VorlinkSession& s, int n = 12)
{
    const std::vector<std::string> log = s.log_lines();
    std::string tail;
    for (size_t i = log.size() > size_t(n) ? log.size() - n : 0; i < log.size(); i++) tail += log[i] + "\n";
    return tail;
}

// The log's lines before and at the first that contains `text`.
std::string log_before(const VorlinkSession& s, const std::string& text, int n = 40)
{
    const std::vector<std::string> log = s.log_lines();
    for (size_t i = 0; i < log.size(); i++) {
        if (log[i].find(text) == std::string::npos) continue;
        std::string lines;
        for (size_t k = i > size_t(n) ? i - n : 0; k <= i; k++) lines += log[k] + "\n";
        return lines;
    }
    return "";
}

// The operation's summary on the status line; a key brings the menu back.
void leave_summary(VorlinkSession& s)
{
    ASSERT_TRUE(s.terminal().wait_for_row(25, std::regex("\\[any key\\]"), kOperationTimeoutMs))
        << s.terminal().screen() << log_tail(s);
    s.terminal().send_text(" ");
    ASSERT_TRUE(s.wait_for_menu()) << s.terminal().screen();
}

// Key 1 with the base name `name`, until the C64 reports the backup done
// and vorlink's menu is back.
void back_up(VorlinkSession& s, const std::string& name)
{
    const int done_before = count_containing(s.log_lines(), "screen: BACKUP DONE");
    s.terminal().send_text("1");
    answer_file_prompt(s, name);
    ASSERT_TRUE(s.wait_for_log_count("screen: BACKUP DONE", done_before + 1, kOperationTimeoutMs))
        << s.terminal().screen() << log_before(s, "LOST MY PLACE") << log_tail(s);
    leave_summary(s);
}

void start_restore(VorlinkSession& s, const std::string& name)
{
    s.terminal().send_text("2");
    answer_file_prompt(s, name);
    ASSERT_TRUE(s.terminal().wait_for_text("Insert Destination disk in the C64 drive (Space)"));
    s.terminal().send_text(" ");
}

// Key 3: the listing of the fixture from column 45.
void expect_fixture_listing(VorlinkSession& s)
{
    D64Builder fixture = fixture_builder();
    s.terminal().send_text("3");
    ASSERT_TRUE(s.terminal().wait_for_text("BLOCKS FREE.", kOperationTimeoutMs)) << s.terminal().screen();
    const std::vector<std::string> rows = s.terminal().capture();
    auto listing = [&](int row) { return rows[size_t(row - 1)].size() > 44 ? rows[size_t(row - 1)].substr(44) : ""; };
    char free_line[40];
    std::snprintf(free_line, sizeof free_line, "%5d BLOCKS FREE.", fixture.free_blocks());
    EXPECT_EQ(listing(1), "      COMPANION DISK    C7 2A");
    EXPECT_EQ(listing(2), "    9 FIRST FILE         PRG");
    EXPECT_EQ(listing(3), "    2 NOTES              SEQ");
    EXPECT_EQ(listing(4), free_line);
    s.terminal().send_text(" ");
    ASSERT_TRUE(s.wait_for_menu()) << s.terminal().screen();
}

// At the C64's real clock, with the drive taking as long as a 1541: the
// synchronisation holds its 1 ms and a directory comes through.
TEST(CompanionRealSpeed, SynchronisesAndListsTheDirectory)
{
    VorlinkSession s(companion_setup(fixture_disk(), {"--real-speed"}));
    REQUIRE_SESSION(s);
    expect_fixture_listing(s);
}

// At the C64's real clock with the drive answering at once (--real-speed=cpu):
// the directory comes through, and the log says how the machine runs.
TEST(CompanionRealClock, DriveAnswersAtOnce)
{
    VorlinkSession s(companion_setup(fixture_disk(), {"--real-speed=cpu"}));
    REQUIRE_SESSION(s);
    expect_fixture_listing(s);
    EXPECT_GE(find_containing(s.log_lines(), "at the real clock, the drive answering at once"), 0);
}

// vorlink ended with Ctrl-C in the middle of a backup and of a restore, and
// started again: with vorlink64 left running, its first operation works
// (a directory, then a whole restore).
TEST(CompanionRestartedPc, NextOperationWorks)
{
    const std::vector<uint8_t> disk = fixture_disk();
    // 2 ms per sector for the first 250 sectors (the half backup, the
    // directory and the half restore take some 170): each restart lands
    // inside its operation, and the whole restore after them goes at full
    // speed.
    VorlinkSession s(companion_setup(disk, {"--sector-delay", "2,250"}));
    REQUIRE_SESSION(s);
    s.terminal().send_text("1");
    answer_file_prompt(s, "HALF");
    ASSERT_TRUE(s.wait_for_log("screen: BACKUP OF TRACK 4", kOperationTimeoutMs));
    ASSERT_TRUE(s.restart_vorlink()) << s.problem();
    expect_fixture_listing(s);

    write_file(s.file("IMAGE.D64"), as_string(disk));
    start_restore(s, "IMAGE");
    ASSERT_TRUE(s.wait_for_log("screen: RESTORE OF TRACK 3", kOperationTimeoutMs));
    ASSERT_TRUE(s.restart_vorlink()) << s.problem();
    start_restore(s, "IMAGE");
    ASSERT_TRUE(s.wait_for_log("screen: RESTORE DONE", kOperationTimeoutMs)) << s.terminal().screen();
    leave_summary(s);
    ASSERT_TRUE(s.stop_c64sim());
    EXPECT_TRUE(s.drive_disk() == disk);
}

// The emulated C64 killed in the middle of a restore or a backup and started
// again on the same cable (vorlink64 afresh, waiting for the PC): vorlink's
// notice offers q, q ends the operation as a stop, both ends synchronise
// afresh, and the next backup is the drive's disk byte for byte.
class CompanionRestartedC64 : public ::testing::TestWithParam<bool> {};

TEST_P(CompanionRestartedC64, NextBackupIsTheDisk)
{
    const bool restore = GetParam();
    const std::vector<uint8_t> disk = fixture_disk();
    // 2 ms per sector until the restart, which drops it: the backup after
    // it goes at full speed.
    C64SimSetup setup = companion_setup(D64Builder("OLD DISK", "OD").image());
    setup.sector_delay_ms = 2;
    setup.stall_seconds = 1;
    VorlinkSession s(setup);
    REQUIRE_SESSION(s);
    write_file(s.file("IMAGE.D64"), as_string(disk));
    if (restore) {
        start_restore(s, "IMAGE");
        ASSERT_TRUE(s.wait_for_log("screen: RESTORE OF TRACK 3", kOperationTimeoutMs)) << s.terminal().screen();
    } else {
        s.terminal().send_text("1");
        answer_file_prompt(s, "HALF");
        ASSERT_TRUE(s.wait_for_log("screen: BACKUP OF TRACK 3", kOperationTimeoutMs)) << s.terminal().screen();
    }
    ASSERT_TRUE(s.restart_c64sim(SIGKILL)) << s.problem();
    ASSERT_TRUE(s.terminal().wait_for_row(25, std::regex("q "), 20000)) << s.terminal().screen();
    s.terminal().send_text("q");
    ASSERT_TRUE(s.terminal().wait_for_row(25, std::regex("stopped by q"), 20000)) << s.terminal().screen();
    s.terminal().send_text(" ");
    ASSERT_TRUE(s.wait_for_menu(30000)) << s.terminal().screen() << log_tail(s);
    EXPECT_FALSE(file_exists(s.file("HALF.D64")));
    back_up(s, "AFTER");
    EXPECT_TRUE(read_file(s.file("AFTER.D64")) == as_string(s.drive_disk())) << "the backup is not the disk";
}

INSTANTIATE_TEST_SUITE_P(Companion, CompanionRestartedC64, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "InsideARestore" : "InsideABackup"); });

// The receiver, POKEd to $C000 by the type-in loader and started there,
// takes vorlink64.prg from vorlink --send-companion and starts it; the
// vorlink started next works with it.
TEST(CompanionReceiver, TakesVorlink64AndStartsIt)
{
    const std::string receiver = read_file(kit_program("vorlink64-receiver.bin"));
    ASSERT_FALSE(receiver.empty());
    C64SimSetup setup;
    setup.disk = fixture_disk();
    setup.companion_prg = {0x00, 0xC0};
    setup.companion_prg.insert(setup.companion_prg.end(), receiver.begin(), receiver.end());
    setup.c64sim_args = {"--start", "$C000"};
    setup.vorlink_args = {"--send-companion"};
    setup.expect_menu = false;
    VorlinkSession s(setup);
    REQUIRE_SESSION(s);
    ASSERT_TRUE(s.terminal().wait_for_exit(kOperationTimeoutMs)) << s.terminal().screen();
    EXPECT_EQ(s.terminal().exit_status(), 0);
    ASSERT_TRUE(s.wait_for_log("screen: WAITING FOR THE PC"));
    ASSERT_TRUE(s.start_vorlink_again({})) << s.problem();
    expect_fixture_listing(s);
}

// S at the start screen (through GETIN, before the cable is in use): the
// program saves itself, $0801 up to its end, by name onto the disk in drive
// 8, says so, then goes on by itself.
TEST(CompanionSaveOffer, SKeySavesTheProgram)
{
    const std::vector<uint8_t> prg = companion_prg();
    VorlinkSession s(companion_setup(fixture_disk(), {"--type", "S"}));
    REQUIRE_SESSION(s);
    ASSERT_TRUE(s.wait_for_log("screen: WAITING FOR THE PC"));
    char range[40];
    std::snprintf(range, sizeof range, "save $0801-$%04X to device 8", unsigned(0x0801 + prg.size() - 2));
    const std::vector<std::string> log = s.log_lines();
    const int saving = find_containing(log, "screen: SAVING VORLINK64");
    ASSERT_GE(saving, 0);
    EXPECT_GT(find_containing(log, range, saving), saving);
    EXPECT_GT(find_containing(log, "screen: SAVED. NEXT TIME", saving), saving);
}

// A disk that holds the program already: the drive refuses with 63, and the
// screen says why.
TEST(CompanionSaveOffer, SaysWhenTheDiskHoldsItAlready)
{
    D64Builder disk = fixture_builder();
    ASSERT_TRUE(disk.add_file("VORLINK64", kFilePrg, 4));
    VorlinkSession s(companion_setup(disk.image(), {"--type", "S"}));
    REQUIRE_SESSION(s);
    ASSERT_TRUE(s.wait_for_log("screen: WAITING FOR THE PC"));
    const std::vector<std::string> log = s.log_lines();
    const int saving = find_containing(log, "screen: SAVING VORLINK64");
    ASSERT_GE(saving, 0);
    EXPECT_GT(find_containing(log, "screen: VORLINK64 IS ON THE DISK ALREADY", saving), saving);
    EXPECT_EQ(count_containing(log, "SAVE FAILED"), 0);
}

// Without a key the start screen goes on by itself after about two seconds.
TEST(CompanionSaveOffer, NoKeyGoesOnWithoutSaving)
{
    VorlinkSession s(companion_setup(fixture_disk()));
    REQUIRE_SESSION(s);
    EXPECT_EQ(count_containing(s.log_lines(), "SAVING"), 0);
    EXPECT_EQ(count_containing(s.log_lines(), "save $"), 0);
}

}  // namespace
