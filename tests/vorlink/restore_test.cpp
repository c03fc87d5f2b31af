// SPDX-License-Identifier: GPL-3.0-or-later
// The disk restore on the test console against the simulated C64: a whole
// image with and without its companion, the Retry/Ignore/Quit dialogue after
// a failed write, q between tracks; and the ways out of the backup and the
// restore before anything goes over the cable.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/far_end_thread.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"
#include "tests/support/formatted_disk.h"
#include "tests/vorlink/ops_support.h"
#include "tests/vorlink/scripted_c64.h"
#include "tests/vorlink/wait_script.h"
#include "vorlink/operation_result.h"
#include "vorlink/operations.h"

namespace {

const std::string kDiskPrompt = "Insert Destination disk in the C64 drive (Space)";

class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
        image = patterned_disk();
        base = dir.file("IMAGE");
        log = dir.file("c64.log");
        write_file(base + ".D64", as_string(image));
    }
    void TearDown() override { test_console_reset(); }

    void start_far_end(const std::string& faults = "")
    {
        far = std::make_unique<FarEndThread>(blank_disk(), faults, 1, log);
    }
    static std::vector<uint8_t> blank_disk() { return D64Builder("BLANK", "BL").image(); }

    int run(int (*operation)(Joyconnection))
    {
        Joyconnection j(kTestPortBase);
        j.init();
        return operation(j);
    }
    // The far end's disk and log once it has stopped.
    std::vector<uint8_t> stop_far_end()
    {
        std::vector<uint8_t> disk = far->disk();
        far.reset();
        lines = read_log_lines(log);
        return disk;
    }

    TempDir dir;
    std::vector<uint8_t> image;
    std::string base;
    std::string log;
    std::unique_ptr<FarEndThread> far;
    std::vector<std::string> lines;
};

// A companion file whose status characters differ from sector to sector.
std::string companion_with_status(const std::vector<uint8_t>& image)
{
    std::string q = default_q64(image, 'Q', '9');
    for (int i = 0; i < kTotalSectors; i++) q[size_t(q64_offset_of_index(i))] = char('A' + i % 26);
    return q;
}

uint8_t status_char(bool with_companion, int track, int sector)
{
    return with_companion ? uint8_t('A' + sector_index(track, sector) % 26) : kDefaultStatus;
}

class RestoreWholeImage : public RestoreTest, public ::testing::WithParamInterface<bool> {};

// The drive ends up with the image byte for byte and the pair's ID (the
// default ID without a companion); every sector's status character shows in
// its map cell in high intensity, and track 35 lights rows 4 to 20 of
// column 38 only.
TEST_P(RestoreWholeImage, LeavesDiskIdenticalToImage)
{
    const bool with_companion = GetParam();
    if (with_companion) write_file(base + ".Q64", companion_with_status(image));
    start_far_end();
    WaitScript keys({base + "\r", "x ", " "});
    EXPECT_EQ(run(putdisk), kOperationDone);
    const uint8_t id1 = far->drive().disk.header_id[0], id2 = far->drive().disk.header_id[1];
    EXPECT_TRUE(stop_far_end() == image);
    EXPECT_EQ(id1, with_companion ? 'Q' : kDefaultId1);
    EXPECT_EQ(id2, with_companion ? '9' : kDefaultId2);

    ASSERT_EQ(keys.waits().size(), 3u);
    EXPECT_EQ(keys.waits()[1].rest(5, 10), kDiskPrompt);
    // The map stays while the status line tells how it went; the sectors of
    // the companion all have a status other than "+".
    const std::string counts = with_companion ? "0 ok 683 other" : "683 ok 0 other";
    EXPECT_TRUE(std::regex_match(keys.waits()[2].status(),
                                 std::regex("Restore IMAGE: " + counts + R"( \d+s \[any key\])")))
        << keys.waits()[2].status();
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        for (int s = 0; s < kMaxSectorsPerTrack; s++) {
            const bool lit = s < calcsectors(t);
            ASSERT_EQ(test_console_code(t + 3, s + 4), lit ? status_char(with_companion, t, s) : ' ')
                << "track " << t << " sector " << s << "\n" << test_console_dump();
            ASSERT_EQ(test_console_high(t + 3, s + 4), lit) << "track " << t << " sector " << s;
        }
    }
    // The rest of the disk prompt's row is blank again.
    EXPECT_EQ(take_screen_snapshot().rest(39, 10), "");
    EXPECT_TRUE(log_has(lines, "restore complete"));
}

INSTANTIATE_TEST_SUITE_P(Companion, RestoreWholeImage, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "WithQ64" : "WithoutQ64"); });

// Write errors on tracks 3, 5 and 10 answered R (after an unlisted key), I
// and Q: a retry sends no records again, each track ends only with a write
// status of 0, and after Q no go-on byte follows. Row 1 is left blank.
TEST_F(RestoreTest, WriteErrorAnsweredRetryIgnoreQuit)
{
    start_far_end("write-error=3,write-error=5,write-error=10");
    WaitScript keys({base + "\r", " ", "xR", "i", "q", " "});
    EXPECT_EQ(run(putdisk), kOperationGaveUp);
    const std::vector<uint8_t> disk = stop_far_end();

    ASSERT_EQ(keys.waits().size(), 6u);
    EXPECT_EQ(keys.waits()[5].status(), "Restore IMAGE: 5, 10-35 unwritten [any key]");
    const int tracks[] = {3, 5, 10};
    for (int n = 0; n < 3; n++) {
        const ScreenSnapshot& q = keys.waits()[2 + n];
        EXPECT_EQ(q.rest(1, 1), "Error writing track " + std::to_string(tracks[n]) + ". Retry,Ignore or Quit ?");
        EXPECT_TRUE(q.cursor_visible);
        EXPECT_EQ(q.status(), "drive: 25, write verify error");
    }
    // Tracks left unwritten show the drive's error on the map, unlit; the
    // retried one and the others went out lit.
    for (int t : {3, 4, 5, 10}) {
        const bool unwritten = t == 5 || t == 10;
        for (int sector = 0; sector < calcsectors(t); sector++) {
            EXPECT_EQ(test_console_code(t + 3, sector + 4), unwritten ? '5' : '+') << "track " << t;
            EXPECT_EQ(test_console_high(t + 3, sector + 4), !unwritten) << "track " << t;
        }
    }
    EXPECT_EQ(take_screen_snapshot().rest(1, 1), "");
    EXPECT_FALSE(test_console_cursor_visible());

    int at = log_find(lines, "write track 3 failed");
    ASSERT_GE(at, 0);
    EXPECT_EQ(log_find(lines, "pc>c64 1 52 accepted", at), at + 2);  // after the status byte
    EXPECT_GT(log_find(lines, "write track 3 ok", at), at);
    EXPECT_EQ(log_count(lines, "pc>c64 261 t=3 "), calcsectors(3));
    at = log_find(lines, "write track 5 failed");
    ASSERT_GE(at, 0);
    EXPECT_EQ(log_find(lines, "pc>c64 1 49 accepted", at), at + 2);
    EXPECT_TRUE(log_has(lines, "track 5 ignored"));
    at = log_find(lines, "write track 10 failed");
    ASSERT_GE(at, 0);
    EXPECT_EQ(log_find(lines, "pc>c64 1 51 accepted", at), at + 2);
    EXPECT_TRUE(log_has(lines, "restore quit at track 10"));
    EXPECT_EQ(log_count(lines, "pc>c64 1 00 accepted"), 10);  // go-on bytes of tracks 1 to 10
    EXPECT_FALSE(log_has(lines, "t=11 "));

    // The tracks left unwritten are as the format before track 1 left them.
    const std::vector<uint8_t> blank = formatted_disk(blank_disk(), kDefaultId1, kDefaultId2);
    ASSERT_FALSE(blank == blank_disk());
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        const bool written = t < 10 && t != 5;  // 5 ignored, 10 given up
        const long from = d64_offset_of_index(sector_index(t, 0));
        const long length = long(calcsectors(t)) * kSectorBytes;
        const std::vector<uint8_t>& want = written ? image : blank;
        EXPECT_TRUE(std::equal(disk.begin() + from, disk.begin() + from + length, want.begin() + from))
            << "track " << t;
    }
}

// A track the user chose to ignore is not on the disk, and the summary says
// so instead of counting all sectors as restored; a retry that worked
// leaves nothing to report.
TEST_F(RestoreTest, IgnoredTracksAreNamedInTheSummary)
{
    const struct {
        const char* faults;
        std::vector<std::string> answers;
        std::string status;
    } cases[] = {
        {"write-error=3,write-error=8", {"i", "r"}, "Restore IMAGE: track 3 unwritten [any key]"},
        {"write-error=3:2,write-error=8", {"r", "i", "i"}, "Restore IMAGE: 2 tracks unwritten [any key]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        test_cable_reset();
        test_console_reset();
        start_far_end(c.faults);
        std::vector<std::string> steps = {base + "\r", " "};
        steps.insert(steps.end(), c.answers.begin(), c.answers.end());
        steps.push_back(" ");
        WaitScript keys(steps);
        EXPECT_EQ(run(putdisk), kOperationDone);
        stop_far_end();
        ASSERT_EQ(keys.waits().size(), steps.size());
        EXPECT_EQ(keys.waits().back().status(), c.status);
    }
}

// The drive's error numbers as the status line names them, and the tracks
// a Quit leaves as they were.
TEST_F(RestoreTest, DriveErrorsAndQuitAreNamed)
{
    const struct {
        const char* faults;
        std::vector<std::string> answers;
        std::string status;
    } cases[] = {
        {"write-error=35", {"q"}, "Restore IMAGE: track 35 unwritten [any key]"},
        {"write-error=2,write-error=7,write-error=9", {"i", "i", "q"}, "Restore IMAGE: 9-35 +2 unwritten [any key]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        test_cable_reset();
        test_console_reset();
        start_far_end(c.faults);
        std::vector<std::string> steps = {base + "\r", " "};
        steps.insert(steps.end(), c.answers.begin(), c.answers.end());
        steps.push_back(" ");
        WaitScript keys(steps);
        EXPECT_EQ(run(putdisk), kOperationGaveUp);
        stop_far_end();
        ASSERT_EQ(keys.waits().size(), steps.size());
        EXPECT_EQ(keys.waits().back().status(), c.status);
    }
}

// A write status that is no error number of the drive is named as a number.
TEST_F(RestoreTest, UnknownDriveErrorIsNamedByItsNumber)
{
    auto far = std::make_unique<ScriptedC64>([](Wire& w) {
        uint8_t b = 0, record[kRecordSize];
        for (int i = 0; i < 4; i++)  // command, ID, go-on byte
            if (!far_receive_byte(w, b)) return false;
        for (int s = 0; s < calcsectors(1); s++)
            if (wire_receive_block(w, record, kRecordSize) != WireResult::ok) return false;
        return far_send_byte(w, 1) && far_receive_byte(w, b) && b == 'Q' && far_send_byte(w, 0);
    });
    WaitScript keys({base + "\r", " ", "q", " "});
    EXPECT_EQ(run(putdisk), kOperationGaveUp);
    EXPECT_TRUE(far->finished());
    ASSERT_EQ(keys.waits().size(), 4u);
    EXPECT_EQ(keys.waits()[2].status(), "drive: error 1");
    EXPECT_EQ(keys.waits()[3].status(), "Restore IMAGE: 1-35 unwritten [any key]");
    EXPECT_EQ(test_console_code(4, 4), 'E');
}

// q while track 5 goes out is seen before track 6: the stop byte goes out
// as its go-on byte, after tracks 1 to 5 have been written.
TEST_F(RestoreTest, QBetweenTracksStopsBeforeNextTrack)
{
    start_far_end();
    WaitScript keys({base + "\r", " xxxxxq", " "});
    EXPECT_EQ(run(putdisk), kOperationStopped);
    stop_far_end();
    ASSERT_EQ(keys.waits().size(), 3u);
    EXPECT_EQ(keys.waits()[2].status(), "Restore IMAGE: stopped by q [any key]");
    EXPECT_EQ(log_count(lines, "pc>c64 1 00 accepted"), 5);
    EXPECT_EQ(log_count(lines, "pc>c64 1 ff accepted"), 1);
    EXPECT_TRUE(log_has(lines, "write track 5 ok"));
    EXPECT_TRUE(log_has(lines, "restore stopped before track 6"));
    EXPECT_TRUE(file_exists(base + ".D64"));
}

// An image with one error byte per sector restores as the 174848-byte image
// it begins with; the error bytes never reach the cable.
TEST_F(RestoreTest, ErrorByteImageRestoresItsFirst35Tracks)
{
    write_file(base + ".D64", as_string(image) + std::string(size_t(kTotalSectors), '\x05'));
    start_far_end();
    WaitScript keys({base + "\r", " ", " "});
    EXPECT_EQ(run(putdisk), kOperationDone);
    EXPECT_TRUE(stop_far_end() == image);
    EXPECT_EQ(log_count(lines, "pc>c64 261 "), kTotalSectors);
}

class RestoreRefusesLongImage : public RestoreTest, public ::testing::WithParamInterface<int> {};

// A 40- or 42-track image (with or without error bytes) is refused at the
// file prompt with its name and track count; nothing goes over the cable,
// the file stays as it was, and the prompt asks again.
TEST_P(RestoreRefusesLongImage, AtTheFilePrompt)
{
    const int tracks = GetParam();
    const long sectors = kTotalSectors + (tracks - 35) * 17L;
    for (bool error_bytes : {false, true}) {
        SCOPED_TRACE(error_bytes ? "with error bytes" : "without error bytes");
        test_console_reset();
        const std::string bytes =
            as_string(image) + std::string(size_t((sectors - kTotalSectors) * kSectorBytes), '\0') +
            (error_bytes ? std::string(size_t(sectors), '\x01') : "");
        write_file(base + ".D64", bytes);
        start_far_end();
        WaitScript keys({base + "\r", "x", "\r"});
        EXPECT_EQ(run(putdisk), kOperationGaveUp);
        stop_far_end();
        EXPECT_EQ(log_count(lines, "pc>c64"), 0);
        ASSERT_EQ(keys.waits().size(), 3u);
        const std::string message = keys.waits()[1].rest(5, 11);
        const std::string tail = "IMAGE.D64 holds " + std::to_string(tracks) + " tracks, of which only 35 can be restored";
        ASSERT_GE(message.size(), tail.size());
        EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
        EXPECT_LE(5 + message.size() - 1, 80u);
        EXPECT_EQ(keys.waits()[2].rest(5, 11), "");
        EXPECT_EQ(keys.waits()[2].rest(5, 10), "Enter PC filename :");
        EXPECT_EQ(read_file(base + ".D64"), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, RestoreRefusesLongImage, ::testing::Values(40, 42),
                         [](const auto& info) { return std::to_string(info.param) + "Tracks"; });

class RestoreRefusesDiskId : public RestoreTest, public ::testing::WithParamInterface<const char*> {};

// A pair whose disk ID holds a byte the drive's format refuses (a pattern
// character or "=", in either place) is refused at the file prompt, with the
// companion's name and the ID bytes; nothing goes over the cable and the
// prompt asks again. A $0D in the ID is one the format can take.
TEST_P(RestoreRefusesDiskId, AtTheFilePrompt)
{
    const std::string id = GetParam();
    write_file(base + ".Q64", default_q64(image, uint8_t(id[0]), uint8_t(id[1])));
    start_far_end();
    WaitScript keys({base + "\r", "x", "\r"});
    EXPECT_EQ(run(putdisk), kOperationGaveUp);
    stop_far_end();
    EXPECT_EQ(log_count(lines, "pc>c64"), 0);
    ASSERT_EQ(keys.waits().size(), 3u);
    const std::string message = keys.waits()[1].rest(5, 11);
    const std::string tail = "IMAGE.Q64 has a disk ID the drive cannot format";
    ASSERT_GE(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    char bytes[40];
    std::snprintf(bytes, sizeof bytes, "ID bytes $%02X $%02X", uint8_t(id[0]), uint8_t(id[1]));
    EXPECT_EQ(keys.waits()[1].rest(5, 12).rfind(bytes, 0), 0u) << keys.waits()[1].rest(5, 12);
    EXPECT_EQ(keys.waits()[2].rest(5, 11), "");
    EXPECT_EQ(keys.waits()[2].rest(5, 10), "Enter PC filename :");
}

INSTANTIATE_TEST_SUITE_P(Ids, RestoreRefusesDiskId, ::testing::Values("*A", "A?", "=1", "?*"));

// An ID with a carriage return in it goes out as it is.
TEST_F(RestoreTest, DiskIdWithCarriageReturnIsSent)
{
    write_file(base + ".Q64", default_q64(image, 0x0D, 'Z'));
    start_far_end();
    WaitScript keys({base + "\r", " ", " "});
    EXPECT_EQ(run(putdisk), kOperationDone);
    const uint8_t id1 = far->drive().disk.header_id[0], id2 = far->drive().disk.header_id[1];
    EXPECT_TRUE(stop_far_end() == image);
    EXPECT_EQ(id1, 0x0D);
    EXPECT_EQ(id2, 'Z');
}

struct NothingSentCase {
    const char* label;
    int (*operation)(Joyconnection);
    std::vector<std::string> steps;
    int result;
};

std::ostream& operator<<(std::ostream& os, const NothingSentCase& c) { return os << c.label; }

class NothingSent : public RestoreTest, public ::testing::WithParamInterface<NothingSentCase> {};

// Giving up at the file prompt, or q at the disk prompt, ends the operation
// before a single block goes over the cable.
TEST_P(NothingSent, BeforeTheFirstBlock)
{
    const NothingSentCase& c = GetParam();
    start_far_end();
    std::vector<std::string> steps = c.steps;
    for (std::string& s : steps)
        if (s == "NAME") s = base + "\r";
    WaitScript keys(steps);
    EXPECT_EQ(run(c.operation), c.result);
    stop_far_end();
    EXPECT_EQ(log_count(lines, "pc>c64"), 0);
    EXPECT_EQ(take_screen_snapshot().rest(5, 10), "");
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, NothingSent,
    ::testing::Values(NothingSentCase{"BackupEmptyName", getdisk, {"\r"}, 1},
                      NothingSentCase{"RestoreEmptyName", putdisk, {"\r"}, 1},
                      NothingSentCase{"RestoreQAtDiskPrompt", putdisk, {"NAME", "x", "Q", " "}, -1},
                      NothingSentCase{"RestoreEndOfInputAtDiskPrompt", putdisk,
                                      {"NAME", "x", kEndOfInputStep, kEndOfInputStep}, -1}),
    [](const auto& info) { return std::string(info.param.label); });

struct KeyCase {
    const char* label;
    int (*operation)(Joyconnection);
    const char* faults;              // of the simulated C64
    std::vector<std::string> steps;  // "NAME": the name of the operation's pair
    int result;
    const char* must_log;            // a line the C64's log must have
    const char* must_not_log;        // and one it must not
};

std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.label; }

class KeysAtTheOperations : public RestoreTest, public ::testing::WithParamInterface<KeyCase> {};

// Wherever a key is compared, an extended key is no letter: Page Down (scan
// code 81 = 'Q') neither stops a run nor answers the disk prompt, Insert
// (82 = 'R') does not answer Retry. The end of input answers Quit after a
// write error.
TEST_P(KeysAtTheOperations, ExtendedKeysAreNoLettersAndEndOfInputQuits)
{
    const KeyCase& c = GetParam();
    far = std::make_unique<FarEndThread>(blank_disk(), c.faults, 1, log);
    std::vector<std::string> steps = c.steps;
    const std::string name = c.operation == getdisk ? dir.file("COPY") : base;
    for (std::string& s : steps)
        if (s.compare(0, 4, "NAME") == 0) s = name + "\r" + s.substr(4);
    WaitScript keys(steps);
    EXPECT_EQ(run(c.operation), c.result);
    stop_far_end();
    EXPECT_EQ(keys.waits().size(), steps.size());
    EXPECT_TRUE(log_has(lines, c.must_log)) << c.must_log;
    EXPECT_FALSE(log_has(lines, c.must_not_log)) << c.must_not_log;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeysAtTheOperations,
    ::testing::Values(
        KeyCase{"BackupPageDownBetweenTracks", getdisk, "", {"NAME" + extended_key(kPageDown), " "}, 0,
                "backup complete", "backup stopped"},
        KeyCase{"RestorePageDownAtDiskPrompt", putdisk, "", {"NAME", extended_key(kPageDown) + " ", " "}, 0,
                "restore complete", "restore stopped"},
        KeyCase{"RestorePageDownBetweenTracks", putdisk, "", {"NAME", " " + extended_key(kPageDown), " "}, 0,
                "restore complete", "restore stopped"},
        KeyCase{"RestoreInsertAtWriteError", putdisk, "write-error=3",
                {"NAME", " ", extended_key(kInsert) + extended_key(kPageUp) + "i", " "}, 0, "track 3 ignored",
                "pc>c64 1 52"},
        KeyCase{"RestoreEndOfInputAtWriteError", putdisk, "write-error=3",
                {"NAME", " ", kEndOfInputStep, kEndOfInputStep}, 1, "restore quit at track 3", "t=4 "}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
