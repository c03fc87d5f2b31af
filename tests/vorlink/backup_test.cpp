// SPDX-License-Identifier: GPL-3.0-or-later
// The disk backup on the test console: against the simulated C64 (a whole
// disk, with and without line faults; Q between tracks), against a scripted
// C64 that sends records the companion never would, and with image files
// that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/far_end_thread.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"
#include "tests/vorlink/ops_support.h"
#include "tests/vorlink/scripted_c64.h"
#include "tests/vorlink/wait_script.h"
#include "vorlink/operations.h"

namespace {

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
    }
    void TearDown() override { test_console_reset(); }

    // Runs the backup to `base` with the far end already up.
    int run_backup()
    {
        Joyconnection j(kTestPortBase);
        j.init();
        return getdisk(j);
    }

    TempDir dir;
};

// Every map cell of every track holds `status(t, s)` in normal intensity;
// the cells below a track's last sector stay blank.
void expect_map(const std::function<uint8_t(int, int)>& status, int first_track = kFirstTrack)
{
    for (int t = first_track; t <= kLastTrack; t++) {
        for (int s = 0; s < kMaxSectorsPerTrack; s++) {
            const uint8_t want = s < calcsectors(t) ? status(t, s) : ' ';
            ASSERT_EQ(test_console_code(t + 3, s + 4), want)
                << "track " << t << " sector " << s << "\n" << test_console_dump();
            ASSERT_FALSE(test_console_high(t + 3, s + 4)) << "track " << t << " sector " << s;
        }
    }
}

class BackupFromSimulatedC64 : public BackupTest, public ::testing::WithParamInterface<const char*> {};

// A whole disk arrives byte for byte, each sector's status character shows
// in its map cell, and the companion file holds the drive's ID and "+", 7
// and the exclusive-or of every sector. Line faults and repeated records
// change nothing of that.
TEST_P(BackupFromSimulatedC64, YieldsIdenticalImageAndCompanion)
{
    const std::vector<uint8_t> disk = patterned_disk();
    const std::string base = dir.file("DISK");
    const std::string log = dir.file("c64.log");
    auto far = std::make_unique<FarEndThread>(disk, GetParam(), 11, log);
    WaitScript keys({base + "\r", " "});
    EXPECT_EQ(run_backup(), 0);
    far.reset();

    EXPECT_TRUE(read_file(base + ".D64") == as_string(disk));
    EXPECT_TRUE(read_file(base + ".Q64") == default_q64(disk, bam_id1(disk), bam_id2(disk)));
    EXPECT_EQ(directory_names(dir), "DISK.D64 DISK.Q64 c64.log");
    // The finished map stays while the status line tells how it went.
    ASSERT_EQ(keys.waits().size(), 2u);
    EXPECT_TRUE(std::regex_match(keys.waits()[1].status(),
                                 std::regex(R"(Backup DISK: 683 ok 0 other \d+s \[any key\])")))
        << keys.waits()[1].status();
    EXPECT_EQ(keys.waits()[1].text(38, 20, 1), "+");
    // The synchronisations after line faults left no mark on the title.
    EXPECT_EQ(keys.waits()[1].rest(1, 1), "The C64 <-> PC Vorlink program !");
    expect_map([](int, int) { return uint8_t('+'); });
    const std::vector<std::string> lines = read_log_lines(log);
    EXPECT_EQ(log_count(lines, "pc>c64 1 00 accepted"), kTrackCount);
    EXPECT_TRUE(log_has(lines, "backup complete"));
}

INSTANTIATE_TEST_SUITE_P(Faults, BackupFromSimulatedC64,
                         ::testing::Values("", "line,checksum,reject,repeat,status-bits"),
                         [](const auto& info) { return std::string(*info.param ? "WithFaults" : "Clean"); });

// Keys between tracks: any key but q is swallowed; q during track 10 makes
// the go-on byte before track 11 the stop byte, no ID follows, and no file
// is left.
TEST_F(BackupTest, QBetweenTracksStopsAndLeavesNoFile)
{
    const std::vector<uint8_t> disk = patterned_disk();
    const std::string base = dir.file("STOPPED");
    const std::string log = dir.file("c64.log");
    auto far = std::make_unique<FarEndThread>(disk, "", 1, log);
    // Fed at the prompt, after the link's start-up has swept the keyboard.
    WaitScript keys({base + "\r" + std::string(10, 'x') + "Q", " "});
    EXPECT_EQ(run_backup(), 255);
    far.reset();

    EXPECT_EQ(directory_names(dir), "c64.log");
    ASSERT_EQ(keys.waits().size(), 2u);
    EXPECT_EQ(keys.waits()[1].status(), "Backup STOPPED: stopped by q [any key]");
    const std::vector<std::string> lines = read_log_lines(log);
    EXPECT_EQ(log_count(lines, "pc>c64 1 00 accepted"), 10);
    EXPECT_EQ(log_count(lines, "pc>c64 1 ff accepted"), 1);
    EXPECT_TRUE(log_has(lines, "backup stopped before track 11"));
    EXPECT_FALSE(log_has(lines, "backup complete"));
    EXPECT_EQ(test_console_code(13, 4), '+');
    EXPECT_EQ(test_console_code(14, 4), ' ');
}

struct OldPairCase {
    const char* label;
    std::string answer_and_keys;  // at the overwrite question
    int result;
    bool replaced;
};

std::ostream& operator<<(std::ostream& os, const OldPairCase& c) { return os << c.label; }

class BackupOverOldPair : public BackupTest, public ::testing::WithParamInterface<OldPairCase> {};

// An old pair named in another case is the one meant: the question asks
// about it, a complete backup replaces it under its own names, and a
// stopped one leaves it as it was.
TEST_P(BackupOverOldPair, ReplacesItOnlyWhenComplete)
{
    const OldPairCase& c = GetParam();
    const std::vector<uint8_t> disk = patterned_disk();
    write_file(dir.file("games.d64"), "old image");
    write_file(dir.file("GAMES.Q64"), "old companion");
    auto far = std::make_unique<FarEndThread>(disk, "", 1, dir.file("c64.log"));
    WaitScript keys({dir.file("Games") + "\r", c.answer_and_keys, " "});
    EXPECT_EQ(run_backup(), c.result);
    far.reset();

    EXPECT_EQ(directory_names(dir), "GAMES.Q64 c64.log games.d64");
    if (c.replaced) {
        EXPECT_TRUE(read_file(dir.file("games.d64")) == as_string(disk));
        EXPECT_TRUE(read_file(dir.file("GAMES.Q64")) == default_q64(disk, bam_id1(disk), bam_id2(disk)));
    } else {
        EXPECT_EQ(read_file(dir.file("games.d64")), "old image");
        EXPECT_EQ(read_file(dir.file("GAMES.Q64")), "old companion");
    }
    ASSERT_EQ(keys.waits().size(), 3u);
    EXPECT_TRUE(std::regex_match(keys.waits()[2].status(), std::regex(R"(Backup games: .* \[any key\])")))
        << keys.waits()[2].status();
}

INSTANTIATE_TEST_SUITE_P(Runs, BackupOverOldPair,
                         ::testing::Values(OldPairCase{"Complete", "y", 0, true},
                                           OldPairCase{"StoppedByQ", "yxxQ", 255, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// --- A scripted C64 -------------------------------------------------------

// A record whose bytes tell its track, sector and variant apart.
std::vector<uint8_t> make_record(int track, int sector, int variant = 0)
{
    std::vector<uint8_t> r(kRecordSize);
    r[kRecordTrack] = uint8_t(track);
    r[kRecordSector] = uint8_t(sector);
    r[kRecordStatus] = uint8_t('a' + (sector + 7 * variant) % 26);
    r[kRecordMarker] = uint8_t(7 + variant);
    for (int i = 0; i < kSectorBytes; i++) r[kRecordData + i] = uint8_t(track * 7 + sector * 13 + variant * 101 + i);
    r[kRecordChecksum] = sector_checksum(r.data() + kRecordData);
    return r;
}

// One record the C64 sends: its track (0: the track being sent), sector and
// variant.
struct Sent {
    int track;
    int sector;
    int variant;
};

// What one sector of a track must hold in the image: the record (sector,
// variant) of that track, or nothing (sector -1: zeros, "?", 0, 0).
struct Held {
    int sector;
    int variant;
};

struct TrackPlan {
    const char* what;
    std::vector<Sent> sent;
    std::vector<Held> held;
};

std::vector<Sent> in_order(int first, int last)
{
    std::vector<Sent> v;
    for (int s = first; s <= last; s++) v.push_back({0, s, 0});
    return v;
}

std::vector<Sent> join(std::initializer_list<std::vector<Sent>> parts)
{
    std::vector<Sent> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

std::vector<Held> held_in_order(int first, int last)
{
    std::vector<Held> v;
    for (int s = first; s <= last; s++) v.push_back({s, 0});
    return v;
}

std::vector<Held> join_held(std::initializer_list<std::vector<Held>> parts)
{
    std::vector<Held> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Tracks 1 to 6 of the script; every other track comes in order.
std::vector<TrackPlan> odd_tracks()
{
    return {
        {"in order", in_order(0, 20), held_in_order(0, 20)},
        // The previous track's last record again: it is neither stored nor
        // taken for the end of this track, whose records follow as usual.
        {"starts with the previous track's last record again", join({{{1, 20, 0}}, in_order(0, 20)}),
         held_in_order(0, 20)},
        {"a record twice in a row: the later copy counts",
         join({in_order(0, 6), {{0, 7, 0}, {0, 7, 1}}, in_order(8, 20)}),
         join_held({held_in_order(0, 6), {{7, 1}}, held_in_order(8, 20)})},
        // Out of place: refused once, then, sent again, taken in the slot
        // of its own sector; never one that moves the records after it.
        {"a record again after another: back in its own slot",
         join({in_order(0, 5), {{0, 3, 1}}, in_order(6, 20)}),
         join_held({held_in_order(0, 2), {{3, 1}}, held_in_order(4, 20)})},
        {"the last sector early: in its own slot, the slots no record filled are blank",
         join({in_order(0, 9), {{0, 20, 0}}}),
         join_held({held_in_order(0, 9), std::vector<Held>(10, Held{-1, 0}), {{20, 0}}})},
        {"26 records before the last: the extras in their own slots",
         join({in_order(0, 19), {{0, 0, 1}}, in_order(1, 4), {{0, 20, 0}}}),
         join_held({{{0, 1}}, held_in_order(1, 20)})},
    };
}

// The C64's side of a backup by the plans: 'S', per track the go-on byte
// and the records, then the ID.
bool scripted_backup(Wire& w, const std::vector<TrackPlan>& plans, uint8_t& command)
{
    if (!far_receive_byte(w, command)) return false;
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        uint8_t go_on = 0;
        if (!far_receive_byte(w, go_on)) return false;
        if (go_on != 0) return true;
        const std::vector<Sent> sent =
            t <= int(plans.size()) ? plans[t - 1].sent : in_order(0, calcsectors(t) - 1);
        for (const Sent& s : sent) {
            if (!far_send_record(w, make_record(s.track ? s.track : t, s.sector, s.variant).data())) return false;
        }
    }
    return far_send_byte(w, 'X') && far_send_byte(w, 'Y');
}

// Whatever order the records come in, the backup stores every record in
// the slot of its own sector and writes each track's sectors as the buffer
// holds them: repeats replace, a repeat of the previous track is dropped,
// unfilled slots are blank, a record out of place is refused once and
// never moves the others.
TEST_F(BackupTest, OddRecordSequencesStayInsideTheTrackBuffer)
{
    const std::vector<TrackPlan> plans = odd_tracks();
    const std::string base = dir.file("ODD");
    uint8_t command = 0;
    auto far = std::make_unique<ScriptedC64>([&](Wire& w) { return scripted_backup(w, plans, command); });
    WaitScript keys({base + "\r", " "});
    EXPECT_EQ(run_backup(), 0);
    EXPECT_TRUE(far->finished());
    far.reset();
    EXPECT_EQ(command, 'S');

    const std::string d64 = read_file(base + ".D64");
    const std::string q64 = read_file(base + ".Q64");
    ASSERT_EQ(d64.size(), size_t(kD64Size));
    ASSERT_EQ(q64.size(), size_t(kQ64Size));
    EXPECT_EQ(q64.substr(0, 2), "XY");
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        const std::vector<Held> held =
            t <= int(plans.size()) ? plans[t - 1].held : held_in_order(0, calcsectors(t) - 1);
        ASSERT_EQ(int(held.size()), calcsectors(t)) << "plan of track " << t;
        for (int s = 0; s < calcsectors(t); s++) {
            std::vector<uint8_t> want(kRecordSize, 0);
            if (held[s].sector >= 0) want = make_record(t, held[s].sector, held[s].variant);
            else want[kRecordStatus] = '?';
            const int i = sector_index(t, s);
            const std::string what = "track " + std::to_string(t) + " sector " + std::to_string(s) +
                                     (t <= int(plans.size()) ? std::string(": ") + plans[t - 1].what : "");
            EXPECT_TRUE(d64.compare(size_t(i) * kSectorBytes, kSectorBytes,
                                    std::string(want.begin() + kRecordData, want.begin() + kRecordData + kSectorBytes)) == 0)
                << what;
            EXPECT_EQ(q64.substr(size_t(q64_offset_of_index(i)), 3),
                      std::string({char(want[kRecordStatus]), char(want[kRecordMarker]), char(want[kRecordChecksum])}))
                << what;
        }
    }
    // The tracks that came in order show each record's own status character
    // at its cell; track 35 lights rows 4 to 20 of column 38.
    expect_map([](int, int s) { return uint8_t('a' + s % 26); }, int(plans.size()) + 1);
}

// --- Image files that cannot be written -----------------------------------

struct WriteFailureCase {
    const char* label;
    bool old_pair;         // a pair of that name is there before
    long file_size_limit;  // writes beyond this size fail
    const char* log_line;
    std::string typed = "FULL";  // the keys of the name (screen codes)
    std::string file = "FULL";   // the name of its files (UTF-8)
};

std::ostream& operator<<(std::ostream& os, const WriteFailureCase& c) { return os << c.label; }

class BackupWriteFailure : public BackupTest, public ::testing::WithParamInterface<WriteFailureCase> {
protected:
    void TearDown() override
    {
        if (limited) setrlimit(RLIMIT_FSIZE, &saved_limit);
        signal(SIGXFSZ, SIG_DFL);
        BackupTest::TearDown();
    }
    void limit_file_size(long bytes)
    {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_limit);
        rlimit limit = saved_limit;
        limit.rlim_cur = rlim_t(bytes);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        limited = true;
    }
    rlimit saved_limit{};
    bool limited = false;
};

// A failed write stops the backup at the next track boundary with the stop
// byte (or, in the last track, right after the ID) and says on row 1 which
// file could not be written and why. Nothing is saved: an old pair of that
// name stays as it was, and no temporary file is left.
TEST_P(BackupWriteFailure, KeepsWhatWasThereAndSaysWhy)
{
    const WriteFailureCase& c = GetParam();
    const std::vector<uint8_t> disk = patterned_disk();
    const std::string base = dir.file(c.file);
    const std::string log = dir.file("c64.log");
    std::vector<std::string> steps = {dir.file(c.typed) + "\r"};
    if (c.old_pair) {
        write_file(base + ".D64", "old image");
        write_file(base + ".Q64", "old companion");
        steps.push_back("y");
    }
    steps.push_back(" ");
    // The file size limit holds for the far end's log too: it keeps to the
    // exchanges.
    auto far = std::make_unique<FarEndThread>(disk, "", 1, log, 0, false);
    WaitScript keys(steps);
    limit_file_size(c.file_size_limit);
    const int result = run_backup();
    far.reset();

    EXPECT_EQ(result, 255);
    if (c.old_pair) {
        EXPECT_EQ(read_file(base + ".D64"), "old image");
        EXPECT_EQ(read_file(base + ".Q64"), "old companion");
        EXPECT_EQ(directory_names(dir), c.file + ".D64 " + c.file + ".Q64 c64.log");
    } else {
        EXPECT_EQ(directory_names(dir), "c64.log");
    }
    ASSERT_EQ(keys.waits().size(), steps.size());
    const ScreenSnapshot& report = keys.waits().back();
    // The screen shows the name in its own letters, as it was typed.
    EXPECT_EQ(report.rest(1, 1), "Error writing " + dir.file(c.typed) + ".D64: File too large. Not saved");
    EXPECT_EQ(report.status(), "Backup " + c.typed + ": write failed [any key]");
    EXPECT_TRUE(log_has(read_log_lines(log), c.log_line));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BackupWriteFailure,
    ::testing::Values(WriteFailureCase{"InFirstTrack", false, 1000, "backup stopped before track 2"},
                      WriteFailureCase{"InLastTrackOverAnOldPair", true, kD64Size - 1000, "backup complete"},
                      WriteFailureCase{"NameWithAnUmlaut", false, 1000, "backup stopped before track 2",
                                       "F\x9ALL", "F\xC3\x9CLL"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
