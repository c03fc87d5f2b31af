// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink's operations in a real terminal against c64sim's built-in
// companion: stopping a backup, the write error dialogue on the companion's
// own write faults, q at the disk prompt, and the listing of an image file,
// with the files and c64sim's log checked afterwards. The cases that every
// far end shares are in far_ends_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/e2e_steps.h"
#include "tests/e2e/listing_disk.h"

namespace {

constexpr int kOperationTimeoutMs = 60000;

D64Builder fixture_builder() { return listing_disk_builder(); }

std::vector<uint8_t> fixture_disk() { return listing_disk(); }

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

// Key 5 lists an image file from column 45: the header, names, block
// counts, types and free blocks, as key 3 lists the drive's disk
// (far_ends_test.cpp).
TEST(Directory, ListsTheFixtureFromAnImageFile)
{
    D64Builder fixture = fixture_builder();
    VorlinkSession s(C64SimSetup{blank_disk()});
    REQUIRE_SESSION(s);
    write_file(s.file("FIXTURE.D64"), as_string(fixture.image()));
    s.terminal().send_text("5");
    answer_file_prompt(s, "FIXTURE");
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

}  // namespace
