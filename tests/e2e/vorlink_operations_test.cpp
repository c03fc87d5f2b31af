// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink's operations in a real terminal against c64sim: backup, restore,
// the write error dialogue, stopping, and both directory listings, with the
// files and c64sim's log checked afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/e2e_steps.h"

namespace {

constexpr int kOperationTimeoutMs = 60000;

// A disk with a directory worth listing, whose free sectors all hold a
// pattern of their own so that a misplaced sector shows.
D64Builder fixture_builder()
{
    D64Builder b("E2E FIXTURE", "E2");
    b.add_file("HELLO WORLD", kFilePrg, 14);
    b.add_file("SAVED GAME", kFileSeq, 3);
    b.add_file("PROTECTED", kFilePrg | kFileLocked, 2);
    b.add_rel_file("RECORDS", 32, 4);
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        if (t == kDirectoryTrack) continue;
        for (int s = 0; s < calcsectors(t); s++) {
            uint8_t* data = b.sector(t, s);
            bool empty = true;
            for (int i = 0; i < kSectorBytes; i++) empty = empty && data[i] == 0;
            if (!empty) continue;
            for (int i = 0; i < kSectorBytes; i++) data[i] = uint8_t(t * 17 + s * 5 + i);
        }
    }
    return b;
}

std::vector<uint8_t> fixture_disk() { return fixture_builder().image(); }

std::vector<uint8_t> blank_disk()
{
    return D64Builder("BLANK", "BL").image();
}

std::string as_string(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }






// The operation's summary on the status line (row 25, from column 1) while
// its map stays; a key then brings the menu back.
void expect_summary_then_menu(VorlinkSession& s, const std::string& start, bool map_drawn = true)
{
    ASSERT_TRUE(s.terminal().wait_for_row(25, std::regex("^" + start), kOperationTimeoutMs))
        << s.terminal().screen();
    EXPECT_NE(s.terminal().row(25).find("[any key]"), std::string::npos) << s.terminal().row(25);
    if (map_drawn) {
        EXPECT_EQ(s.terminal().row(4).substr(0, 4), " 0 +") << s.terminal().screen();
    }
    s.terminal().send_text(" ");
    ASSERT_TRUE(s.wait_for_menu()) << s.terminal().screen();
}

class Backup : public ::testing::TestWithParam<const char*> {};

// Key 1 copies the drive's disk into GAMES.D64, byte for byte, and
// GAMES.Q64 with the disk's ID and "+", 7 and the exclusive-or of every
// sector, also over a cable full of faults.
TEST_P(Backup, YieldsIdenticalImagePair)
{
    const std::vector<uint8_t> disk = fixture_disk();
    VorlinkSession s(C64SimSetup{disk, GetParam()});
    REQUIRE_SESSION(s);
    s.terminal().send_text("1");
    answer_file_prompt(s, "GAMES");
    ASSERT_TRUE(s.wait_for_log("backup complete", kOperationTimeoutMs));
    expect_summary_then_menu(s, "Backup GAMES: 683 ok 0 other");
    EXPECT_TRUE(read_file(s.file("GAMES.D64")) == as_string(disk));
    EXPECT_TRUE(read_file(s.file("GAMES.Q64")) == backup_q64(disk));
    if (*GetParam()) {
        EXPECT_GT(count_containing(s.log_lines(), "fault "), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cable, Backup, ::testing::Values("", "line,checksum,reject,repeat,status-bits"),
                         [](const auto& info) { return std::string(*info.param ? "WithFaults" : "Clean"); });

// Q while the disk comes in: the next go-on byte is the stop byte, the
// backup ends there and no file is left. Meanwhile the status line shows
// the progress.
TEST(BackupStop, QLeavesNoFile)
{
    VorlinkSession s(C64SimSetup{fixture_disk(), "", 1, 3});
    REQUIRE_SESSION(s);
    s.terminal().send_text("1");
    answer_file_prompt(s, "STOPPED");
    ASSERT_TRUE(s.wait_for_log("t=10 ", kOperationTimeoutMs));
    // Beside the map, the status line tells how far the backup has come.
    EXPECT_TRUE(s.terminal().wait_for_row(25, std::regex(R"(^Track \d+/35 \d+:\d\d, about \d+:\d\d left$)")))
        << s.terminal().screen();
    s.terminal().send_text("Q");
    ASSERT_TRUE(s.wait_for_log("backup stopped before track", kOperationTimeoutMs));
    expect_summary_then_menu(s, "Backup STOPPED: stopped by q");
    ASSERT_TRUE(s.stop_c64sim());
    const std::vector<std::string> log = s.log_lines();
    EXPECT_EQ(count_containing(log, "pc>c64 1 ff accepted"), 1);
    // The stop byte is the last block of the backup.
    EXPECT_EQ(find_containing(log, "pc>c64 1 ff accepted") + 1, find_containing(log, "backup stopped before track"));
    EXPECT_EQ(count_containing(log, "backup complete"), 0);
    EXPECT_EQ(run_program({"/bin/sh", "-c", "ls | grep STOPPED"}, s.dir().path()).out, "");
}

class Restore : public ::testing::TestWithParam<bool> {};

// Key 2 writes IMAGE.D64 onto the drive's disk byte for byte and sends the
// pair's ID after the command: the companion's, or 0x4D, 0x47 without one.
TEST_P(Restore, LeavesDriveDiskIdenticalToImage)
{
    const bool with_companion = GetParam();
    const std::vector<uint8_t> image = fixture_disk();
    VorlinkSession s(C64SimSetup{blank_disk()});
    REQUIRE_SESSION(s);
    write_file(s.file("IMAGE.D64"), as_string(image));
    if (with_companion) {
        std::string q = backup_q64(image);
        q[0] = 'Q';
        q[1] = '9';
        write_file(s.file("IMAGE.Q64"), q);
    }
    s.terminal().send_text("2");
    answer_file_prompt(s, "IMAGE");
    ASSERT_TRUE(s.terminal().wait_for_text("Insert Destination disk in the C64 drive (Space)"));
    s.terminal().send_text(" ");
    ASSERT_TRUE(s.wait_for_log("restore complete", kOperationTimeoutMs));
    expect_summary_then_menu(s, "Restore IMAGE: 683 ok 0 other");
    ASSERT_TRUE(s.stop_c64sim());
    EXPECT_TRUE(s.drive_disk() == image);
    const std::vector<std::string> log = s.log_lines();
    const int command = find_containing(log, "pc>c64 1 4d accepted");
    ASSERT_GE(command, 0);
    ASSERT_LT(command + 2, int(log.size()));
    EXPECT_EQ(log[command + 1], with_companion ? "pc>c64 1 51 accepted" : "pc>c64 1 4d accepted");
    EXPECT_EQ(log[command + 2], with_companion ? "pc>c64 1 39 accepted" : "pc>c64 1 47 accepted");
}

INSTANTIATE_TEST_SUITE_P(Companion, Restore, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "WithQ64" : "WithoutQ64"); });

// Write errors on tracks 3, 5 and 10 answered R, I and Q: the retry writes
// track 3 without its records being sent again, track 5 is skipped, and
// the restore ends at track 10 with no go-on byte for track 11. Each error
// is named on the status line, and the tracks left unwritten on the map and
// in the summary.
TEST(RestoreWriteError, RetryIgnoreQuit)
{
    VorlinkSession s(C64SimSetup{blank_disk(), "write-error=3,write-error=5,write-error=10"});
    REQUIRE_SESSION(s);
    write_file(s.file("IMAGE.D64"), as_string(fixture_disk()));
    s.terminal().send_text("2");
    answer_file_prompt(s, "IMAGE");
    ASSERT_TRUE(s.terminal().wait_for_text("Insert Destination disk in the C64 drive (Space)"));
    s.terminal().send_text(" ");
    const struct {
        int track;
        const char* key;
    } answers[] = {{3, "r"}, {5, "I"}, {10, "q"}};
    for (const auto& a : answers) {
        const std::string question = "Error writing track " + std::to_string(a.track) + ". Retry,Ignore or Quit ?";
        ASSERT_TRUE(s.terminal().wait_until(
            [&](const std::vector<std::string>& rows) { return rows[0].rfind(question, 0) == 0; },
            kOperationTimeoutMs))
            << s.terminal().screen();
        // The status line says why: the drive's error number and its meaning.
        EXPECT_EQ(s.terminal().row(25), "drive: 25, write verify error");
        s.terminal().send_text(a.key);
    }
    // The summary names the tracks left as they were; on the map the
    // ignored track and the one given up show the drive's error, not "+".
    ASSERT_TRUE(s.terminal().wait_for_row(25, std::regex(R"(^Restore IMAGE: 5, 10-35 unwritten \[any key\])"),
                                          kOperationTimeoutMs))
        << s.terminal().screen();
    for (int row = 4; row < 4 + calcsectors(10); row++) {
        const std::string cells = s.terminal().row(row);
        EXPECT_EQ(cells.substr(3 + 4 - 1, 1), "+") << "track 4 was written\n" << s.terminal().screen();
        EXPECT_EQ(cells.substr(3 + 5 - 1, 1), "5") << "track 5 was ignored\n" << s.terminal().screen();
        EXPECT_EQ(cells.substr(3 + 10 - 1, 1), "5") << "track 10 was given up\n" << s.terminal().screen();
    }
    expect_summary_then_menu(s, "Restore IMAGE: 5, 10-35 unwritten");
    ASSERT_TRUE(s.stop_c64sim());
    // The far end's own lines, in order, without the drive's lines between.
    std::vector<std::string> log;
    for (const std::string& line : s.log_lines())
        if (line.find("drive: ") == std::string::npos) log.push_back(line);
    const int t3 = find_containing(log, "write track 3 failed (fault)");
    ASSERT_GE(t3, 0);
    EXPECT_EQ(find_containing(log, "pc>c64 1 52 accepted", t3), t3 + 2);
    EXPECT_EQ(find_containing(log, "write track 3 ok", t3), t3 + 3);
    EXPECT_EQ(count_containing(log, "pc>c64 261 t=3 "), calcsectors(3));
    const int t5 = find_containing(log, "write track 5 failed (fault)");
    ASSERT_GE(t5, 0);
    EXPECT_EQ(find_containing(log, "pc>c64 1 49 accepted", t5), t5 + 2);
    EXPECT_EQ(find_containing(log, "track 5 ignored", t5), t5 + 3);
    const int t10 = find_containing(log, "write track 10 failed (fault)");
    ASSERT_GE(t10, 0);
    EXPECT_EQ(find_containing(log, "pc>c64 1 51 accepted", t10), t10 + 2);
    EXPECT_EQ(find_containing(log, "restore quit at track 10", t10), t10 + 3);
    EXPECT_EQ(count_containing(log, "t=11 "), 0);
    EXPECT_EQ(count_containing(log, "restore complete"), 0);
}

// q at the disk prompt ends the restore before anything goes over the cable.
TEST(RestoreDiskPrompt, QSendsNothing)
{
    VorlinkSession s(C64SimSetup{blank_disk()});
    REQUIRE_SESSION(s);
    write_file(s.file("IMAGE.D64"), as_string(fixture_disk()));
    s.terminal().send_text("2");
    answer_file_prompt(s, "IMAGE");
    ASSERT_TRUE(s.terminal().wait_for_text("Insert Destination disk in the C64 drive (Space)"));
    s.terminal().send_text("q");
    expect_summary_then_menu(s, "Restore IMAGE: no disk", false);
    ASSERT_TRUE(s.stop_c64sim());
    EXPECT_EQ(count_containing(s.log_lines(), "pc>c64"), 0);
    EXPECT_TRUE(s.drive_disk() == blank_disk());
}

class Directory : public ::testing::TestWithParam<bool> {};

// Key 3 lists the disk in the drive, key 5 an image file: the same header,
// names, block counts, types and free blocks from column 45.
TEST_P(Directory, ListsTheFixture)
{
    const bool from_file = GetParam();
    D64Builder fixture = fixture_builder();
    VorlinkSession s(C64SimSetup{from_file ? blank_disk() : fixture.image()});
    REQUIRE_SESSION(s);
    if (from_file) {
        write_file(s.file("FIXTURE.D64"), as_string(fixture.image()));
        s.terminal().send_text("5");
        answer_file_prompt(s, "FIXTURE");
    } else {
        s.terminal().send_text("3");
    }
    ASSERT_TRUE(s.terminal().wait_for_text("BLOCKS FREE.", kOperationTimeoutMs)) << s.terminal().screen();
    const std::vector<std::string> rows = s.terminal().capture();
    auto listing = [&](int row) { return rows[size_t(row - 1)].size() > 44 ? rows[size_t(row - 1)].substr(44) : ""; };
    char rel[40], free_line[40];
    std::snprintf(rel, sizeof rel, "%5d RECORDS            REL", fixture.entry(3)[30] | fixture.entry(3)[31] << 8);
    std::snprintf(free_line, sizeof free_line, "%5d BLOCKS FREE.", fixture.free_blocks());
    EXPECT_EQ(listing(1), "      E2E FIXTURE       E2 2A");
    EXPECT_EQ(listing(2), "   14 HELLO WORLD        PRG");
    EXPECT_EQ(listing(3), "    3 SAVED GAME         SEQ");
    EXPECT_EQ(listing(4), "    2 PROTECTED          PRG<");
    EXPECT_EQ(listing(5), rel);
    EXPECT_EQ(listing(6), free_line);
    EXPECT_EQ(rows[24].substr(0, 27), "End of listing: press a key");
    s.terminal().send_text(" ");
    ASSERT_TRUE(s.wait_for_menu()) << s.terminal().screen();
}

INSTANTIATE_TEST_SUITE_P(Source, Directory, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ImageFile" : "Drive"); });

}  // namespace
