// SPDX-License-Identifier: GPL-3.0-or-later
// One table of end-to-end cases through vorlink in a real terminal, each run
// at full speed on the far ends it names (c64sim's built-in companion,
// vorlink64 on the emulated C64 with its KERNAL calls served, vorlink64 on
// the C64 booted from the ROM images): the same disk in the same 1541 gives
// the same files, the same map and statuses and the same work in the drive,
// whoever plays the C64.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/e2e_steps.h"
#include "tests/e2e/listing_disk.h"

namespace {

const std::string kRoms = KIT_ROMS_DIR;
constexpr int kErrorBytesSize = 175531;
// The built-in companion's faults on the cable, drawn per block.
const char* const kNativeFaults = "line,checksum,reject,repeat,status-bits";

// A whole operation's longest wait: a backup under glitches takes some
// seconds, but far longer on a busy machine under the sanitizers; through
// the ROM's serial routines a whole transfer takes some seconds of CPU, and
// on a busy machine well over a minute and a half of wall time. The
// sanitizers make every machine several times slower.
#ifdef KIT_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
int operation_timeout_ms(FarEnd far_end)
{
    const int ms = far_end == FarEnd::vorlink64_rom ? 240000 : 150000;
    return kSanitized ? 3 * ms : ms;
}

// A whole backup or restore through the ROM's serial routines is some
// hundreds of millions of emulated cycles: seconds at full speed, minutes
// under the sanitizers. There the ROM row leaves out the cases that transfer
// a whole disk; the directory and the write-protected restore run the same
// code.
#define SKIP_ROM_WHOLE_TRANSFER_UNDER_SANITIZERS(far_end)                                              \
    if (kSanitized && (far_end) == FarEnd::vorlink64_rom)                                              \
    GTEST_SKIP() << "a whole transfer through the ROM's serial routines takes minutes under the sanitizers"

// What each far end says once it has done a step: the built-in companion's
// lines and the served KERNAL's screen lines in c64sim's log; on the
// ROM-booted C64 what its screen shows.
struct FarEndWords {
    const char* backup_done;
    const char* restore_done;
    const char* retries_five;
    const char* retries_one;
    const char* no_drive;        // at the start, with the drive switched off
    const char* track1_again;    // R after track 1's write error (nullptr: nothing of its own)
    const char* track1_ignored;  // I after it
    const char* quit_at_track2;  // Q after track 2's
    const char* track3_started;  // the restore got as far as track 3
    const char* cable_fault;     // a fault on the cable, repaired (a line of c64sim's log)
    const char* glitch_gap;      // c64sim --glitch-gap for a glitch backup (nullptr: no glitches)
    int faults_at_least;         // how many cable faults a backup under faults meets at the least
};

const FarEndWords& words(FarEnd far_end)
{
    static const FarEndWords native = {
        "backup complete",       "restore complete",        "read retries now 5", "read retries now 1",
        "drive says DRIVE NOT PRESENT", nullptr,             "track 1 ignored",    "restore quit at track 2",
        "pc>c64 261 t=3 ",       "fault ",                  nullptr,              1,
    };
    // Glitches a few emulated seconds apart: some tens spread over the
    // whole backup, each repaired as it comes (scripts/fault-soak keeps the
    // default gap's hundreds).
    static const FarEndWords vorlink64 = {
        "screen: BACKUP DONE",        "screen: RESTORE DONE",          "screen: READ RETRIES: 5",
        "screen: READ RETRIES: 1",    "screen: DRIVE NOT PRESENT",     "screen: WRITING TRACK 1 AGAIN",
        "screen: TRACK 1 LEFT AS IT IS", "screen: RESTORE ENDED BY THE PC", "screen: RESTORE OF TRACK 3",
        "glitch",                     "5",                             1,
    };
    // A backup through vorlink64's own code in the drive takes about a
    // minute of emulated time: glitches up to five seconds apart come some
    // tens of times.
    static const FarEndWords vorlink64_rom = {
        "BACKUP DONE",           "RESTORE DONE",            "READ RETRIES: 5",         "READ RETRIES: 1",
        "DRIVE NOT PRESENT",     "WRITING TRACK 1 AGAIN",   "TRACK 1 LEFT AS IT IS",   "RESTORE ENDED BY THE PC",
        "RESTORE OF TRACK 3",    "glitch over",             "5",                       6,
    };
    switch (far_end) {
    case FarEnd::native: return native;
    case FarEnd::vorlink64_served: return vorlink64;
    case FarEnd::vorlink64_rom: return vorlink64_rom;
    }
    return native;
}

// Waits until the far end has said `text` at least `n` times in c64sim's
// log; on the ROM-booted C64, whose words are on its screen only, until the
// screen shows it.
bool wait_for_far_end(const VorlinkSession& s, FarEnd far_end, const std::string& text, int n = 1)
{
    if (far_end == FarEnd::vorlink64_rom) return s.wait_for_c64_screen(text, operation_timeout_ms(far_end));
    return s.wait_for_log_count(text, n, operation_timeout_ms(far_end));
}

// Whether the far end has said `text` so far.
bool far_end_said(const VorlinkSession& s, FarEnd far_end, const std::string& text)
{
    if (far_end == FarEnd::vorlink64_rom) return s.c64_screen().find(text) != std::string::npos;
    return count_containing(s.log_lines(), text) > 0;
}

// Which way vorlink64's backup read the disk: through its own code in the
// drive, or through the KERNAL's calls because the drive said it was
// another model or the code it was given never answered.
enum class Path { fast, other_drive, no_answer };

// The fast path starts the code in the drive and reads no sector through
// the DOS; the KERNAL path reads track 1 through the DOS, after the code
// was started (and returned at once) or without it; the served KERNAL's
// screen lines say why.
void expect_path(const VorlinkSession& s, FarEnd far_end, Path path)
{
    if (far_end == FarEnd::native) return;
    const std::vector<std::string> log = s.log_lines();
    EXPECT_EQ(count_containing(log, "drive: drive code starts at $0400") > 0, path != Path::other_drive);
    EXPECT_EQ(count_containing(log, "drive: read track 1 sector 0") > 0, path != Path::fast);
    if (far_end != FarEnd::vorlink64_served) return;
    const char* said = path == Path::fast          ? "screen: FAST PATH"
                     : path == Path::other_drive ? "screen: KERNAL PATH: NOT A 1541"
                                                 : "screen: KERNAL PATH: NO ANSWER";
    EXPECT_EQ(count_containing(log, said), 1) << said;
}

// vorlink64 with the first byte of its drive code made an RTS: M-E starts
// the code and it returns to the DOS at once, without ever pulling CLOCK.
bool silence_drive_code(std::vector<uint8_t>& prg)
{
    const std::string file = read_file(kit_program("vorlink64-drive.bin"));
    const std::vector<uint8_t> code(file.begin(), file.end());
    if (code.empty()) return false;
    auto at = std::search(prg.begin(), prg.end(), code.begin(), code.end());
    if (at == prg.end()) return false;
    *at = 0x60;
    return true;
}

std::string as_string(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The last lines of c64sim's log (and the ROM-booted C64's screen), for a
// failure's message.
std::string log_tail(const VorlinkSession& s, int n = 12)
{
    const std::vector<std::string> log = s.log_lines();
    std::string tail = s.c64_screen();
    for (size_t i = log.size() > size_t(n) ? log.size() - n : 0; i < log.size(); i++) tail += log[i] + "\n";
    return tail;
}

// The operation's summary on the status line, which starts with `start`
// while the map stays (with `clean_map`: its first row all "+" from track
// 1 on); a key then brings the menu back.
void leave_summary(VorlinkSession& s, FarEnd far_end, const std::string& start = "", bool clean_map = false)
{
    const int timeout_ms = operation_timeout_ms(far_end);
    ASSERT_TRUE(s.terminal().wait_for_row(25, std::regex("^" + start + ".*\\[any key\\]"), timeout_ms))
        << s.terminal().screen() << log_tail(s);
    if (clean_map) {
        EXPECT_EQ(s.terminal().row(4).substr(0, 4), " 0 +") << s.terminal().screen();
    }
    s.terminal().send_text(" ");
    ASSERT_TRUE(s.wait_for_menu(timeout_ms)) << s.terminal().screen();
}

// Key 1 with the base name `name`, until the far end reports the backup
// done. (The ROM-booted C64's screen is the only record of its words, so
// there the backup must be the first of its session.)
void back_up(VorlinkSession& s, FarEnd far_end, const std::string& name)
{
    const int done_before = count_containing(s.log_lines(), words(far_end).backup_done);
    s.terminal().send_text("1");
    answer_file_prompt(s, name);
    ASSERT_TRUE(wait_for_far_end(s, far_end, words(far_end).backup_done, done_before + 1))
        << s.terminal().screen() << log_tail(s);
}

void start_restore(VorlinkSession& s, FarEnd far_end, const std::string& name)
{
    s.terminal().send_text("2");
    answer_file_prompt(s, name);
    ASSERT_TRUE(s.terminal().wait_for_text("Insert Destination disk in the C64 drive (Space)",
                                           operation_timeout_ms(far_end)));
    s.terminal().send_text(" ");
}

struct Case {
    const char* name;
    void (*run)(FarEnd, const Case&);
    std::vector<FarEnd> far_ends;  // where the case runs
    int seed = 0;                  // a backup's faults (0: none)
    const char* id = nullptr;      // a restore's Q64 with this ID (nullptr: none)
    std::vector<std::string> args = {};  // more of c64sim's options
    Path path = Path::fast;        // the way vorlink64's backup goes
    bool silent_drive_code = false;  // vorlink64's drive code never answers
};

// The case's own options for c64sim, and its vorlink64.
void set_up_case(C64SimSetup& setup, const Case& c)
{
    setup.c64sim_args.insert(setup.c64sim_args.end(), c.args.begin(), c.args.end());
    if (c.silent_drive_code) {
        ASSERT_TRUE(silence_drive_code(setup.companion_prg)) << "the drive code is not in vorlink64.prg";
    }
}

#define SET_UP(far_end, setup)                                               \
    do {                                                                     \
        std::string why_not;                                                 \
        if (!far_end_setup(far_end, setup, kRoms, why_not))                  \
            GTEST_SKIP() << far_end_name(far_end) << " cannot run: " << why_not; \
    } while (0)

// A backup is the disk byte for byte, and its Q64 holds the ID the drive
// read from the sector headers and "+", 7 and the exclusive-or per sector;
// also over a cable with faults (the built-in companion's per block,
// glitches of the lines under vorlink64), each repaired as it comes.
void backup_is_the_disk(FarEnd far_end, const Case& c)
{
    SKIP_ROM_WHOLE_TRANSFER_UNDER_SANITIZERS(far_end);
    const std::vector<uint8_t> disk = listing_disk();
    C64SimSetup setup{disk};
    if (c.seed) {
        setup.seed = uint32_t(c.seed);
        if (far_end == FarEnd::native) setup.faults = kNativeFaults;
        else setup.c64sim_args = {"--faults", "glitch", "--glitch-gap", words(far_end).glitch_gap};
    }
    SET_UP(far_end, setup);
    set_up_case(setup, c);
    VorlinkSession s(setup);
    REQUIRE_SESSION(s);
    back_up(s, far_end, "GAMES");
    leave_summary(s, far_end, "Backup GAMES: 683 ok 0 other", true);
    EXPECT_TRUE(read_file(s.file("GAMES.D64")) == as_string(disk));
    EXPECT_TRUE(read_file(s.file("GAMES.Q64")) == expected_q64(disk, "E2"));
    EXPECT_TRUE(read_file(s.file("GAMES.Q64")) == backup_q64(disk));
    expect_path(s, far_end, c.path);
    if (c.seed) {
        EXPECT_GE(count_containing(s.log_lines(), words(far_end).cable_fault), words(far_end).faults_at_least);
    }
}

// An image whose track 3 carries every read error: sectors 0 to 9 the
// errors 20 to 29 (error bytes 2 to 11), sector 10 a drive not ready (74,
// error byte 15). Each comes with its own status character, in the Q64 and
// on the map; a sector whose data block the controller decoded (22, 23)
// keeps those bytes, every other failing sector is 256 fill bytes, never
// another sector's data; the good sectors around them are untouched.
void error_disk_statuses(FarEnd far_end, const Case& c)
{
    SKIP_ROM_WHOLE_TRANSFER_UNDER_SANITIZERS(far_end);
    constexpr int kTrack = 3;
    constexpr uint8_t kFill = 0x00;
    struct Sector {
        int sector;
        uint8_t error_byte;
        char status;
        bool keeps_data;
    };
    const Sector sectors[] = {
        {0, 2, '0', false}, {1, 3, '1', false}, {2, 4, '2', true},  {3, 5, '3', true},
        {4, 6, '4', false}, {5, 7, '5', false}, {6, 8, '6', false}, {7, 9, '7', false},
        {8, 10, '8', false}, {9, 11, '9', false}, {10, 15, 'N', false},
    };
    std::vector<uint8_t> disk = listing_disk();
    disk.resize(kErrorBytesSize, 0x01);
    std::vector<uint8_t> expected(disk.begin(), disk.begin() + kD64Size);
    std::vector<std::pair<int, char>> statuses;
    for (const Sector& c : sectors) {
        const int index = sector_index(kTrack, c.sector);
        disk[size_t(kD64Size + index)] = c.error_byte;
        statuses.push_back({index, c.status});
        if (!c.keeps_data) std::fill_n(expected.begin() + d64_offset_of_index(index), kSectorBytes, kFill);
    }
    C64SimSetup setup{disk};
    SET_UP(far_end, setup);
    set_up_case(setup, c);
    VorlinkSession s(setup);
    REQUIRE_SESSION(s);
    back_up(s, far_end, "ERRORS");
    // The track map stays until a key: the column of track 3 (column 6),
    // rows 4 on.
    ASSERT_TRUE(s.terminal().wait_for_row(25, std::regex("\\[any key\\]"), operation_timeout_ms(far_end)));
    const std::vector<std::string> rows = s.terminal().capture();
    for (const Sector& c : sectors) {
        const std::string& row = rows[size_t(c.sector + 3)];
        ASSERT_GT(row.size(), 5u);
        EXPECT_EQ(row[5], c.status) << "sector " << c.sector;
    }
    EXPECT_EQ(rows[size_t(11 + 3)][5], '+');
    leave_summary(s, far_end);
    const std::string d64 = read_file(s.file("ERRORS.D64"));
    ASSERT_EQ(d64.size(), size_t(kD64Size));
    const std::string q64 = read_file(s.file("ERRORS.Q64"));
    ASSERT_EQ(q64.size(), size_t(kQ64Size));
    for (const Sector& c : sectors)
        EXPECT_EQ(q64[size_t(q64_offset_of_index(sector_index(kTrack, c.sector)))], c.status) << "sector " << c.sector;
    for (const Sector& c : sectors) {
        const size_t at = size_t(d64_offset_of_index(sector_index(kTrack, c.sector)));
        EXPECT_TRUE(d64.compare(at, kSectorBytes, as_string(expected).substr(at, kSectorBytes)) == 0)
            << "sector " << c.sector << (c.keeps_data ? ": not the decoded bytes" : ": not the fill bytes");
    }
    EXPECT_TRUE(d64 == as_string(expected));
    EXPECT_TRUE(q64 == expected_q64(expected, "E2", statuses));
    expect_path(s, far_end, c.path);
}

// Whether vorlink64 writes the disk through its own code in the drive,
// whose jobs the DOS does not log, rather than sector by sector through the
// DOS's U2.
bool writes_through_drive_code(FarEnd far_end, const Case& c)
{
    return far_end != FarEnd::native && c.path == Path::fast;
}

// A restore leaves the drive's disk byte for byte the image, formatted
// once, before track 1, with the pair's ID (Q9 from the Q64, MG without
// one; a carriage return in it is the ID's), which goes over the cable
// right after the command; the writes follow the format, through the DOS
// or through vorlink64's code started after it and back in the DOS before
// the drive reads the restored BAM (an I), all before the far end reports
// the restore done; a backup made after it reads the ID back from the
// sector headers.
void restore_writes_the_image(FarEnd far_end, const Case& c)
{
    SKIP_ROM_WHOLE_TRANSFER_UNDER_SANITIZERS(far_end);
    const bool with_q64 = c.id != nullptr;
    const std::string id = with_q64 ? c.id : "MG";
    const std::vector<uint8_t> image = listing_disk();
    C64SimSetup setup{D64Builder("OLD DISK", "OD").image()};
    SET_UP(far_end, setup);
    set_up_case(setup, c);
    VorlinkSession s(setup);
    REQUIRE_SESSION(s);
    write_file(s.file("IMAGE.D64"), as_string(image));
    if (with_q64) write_file(s.file("IMAGE.Q64"), expected_q64(image, id));
    start_restore(s, far_end, "IMAGE");
    ASSERT_TRUE(wait_for_far_end(s, far_end, words(far_end).restore_done)) << s.terminal().screen() << log_tail(s, 400);
    // The ROM-booted C64's report is on its screen only: how far the log
    // had got once the screen showed it.
    const int rom_done_at = int(s.log_lines().size());
    leave_summary(s, far_end, "Restore IMAGE: 683 ok 0 other", true);
    back_up(s, far_end, "AFTER");
    leave_summary(s, far_end);
    EXPECT_TRUE(read_file(s.file("AFTER.Q64")).substr(0, 2) == id);
    const std::vector<std::string> log = s.log_lines();
    EXPECT_EQ(count_containing(log, "drive: format"), 1);
    char format_id[16];
    std::snprintf(format_id, sizeof format_id, "($%02X $%02X)", unsigned(uint8_t(id[0])), unsigned(uint8_t(id[1])));
    const int format = find_containing(log, "drive: format with ID");
    ASSERT_GE(format, 0) << log_tail(s);
    EXPECT_NE(log[size_t(format)].find(format_id), std::string::npos) << log[size_t(format)];
    const bool drive_code = writes_through_drive_code(far_end, c);
    const int first_write = drive_code ? find_containing(log, "drive: drive code starts at $0400")
                                       : find_containing(log, "drive: write track 1 sector 0");
    EXPECT_LT(format, first_write);
    const int last_write = drive_code ? find_containing(log, "drive: drive code returned to the DOS", first_write)
                                      : find_containing(log, "drive: write track 35 sector 16");
    ASSERT_GE(last_write, 0) << log_tail(s);
    const int bam_read = find_containing(log, "drive: read track 18 sector 0", last_write);
    EXPECT_GT(bam_read, last_write);
    const int done_at =
        far_end == FarEnd::vorlink64_rom ? rom_done_at : find_containing(log, words(far_end).restore_done);
    EXPECT_LT(bam_read, done_at);
    if (far_end != FarEnd::native) {
        // No sector through the DOS when the code writes them, no code when
        // the drive said it was another model.
        const std::vector<std::string> restore_log(log.begin(), log.begin() + done_at);
        EXPECT_EQ(count_containing(restore_log, "drive: write track 1 sector"), drive_code ? 0 : 21);
        EXPECT_EQ(count_containing(restore_log, "drive: drive code starts at $0400"), drive_code ? 1 : 0);
    }
    if (far_end == FarEnd::native) {
        // The built-in companion logs every block it takes.
        char first[32], second[32];
        std::snprintf(first, sizeof first, "pc>c64 1 %02x accepted", unsigned(uint8_t(id[0])));
        std::snprintf(second, sizeof second, "pc>c64 1 %02x accepted", unsigned(uint8_t(id[1])));
        const int command = find_containing(log, "pc>c64 1 4d accepted");
        ASSERT_GE(command, 0);
        ASSERT_LT(command + 2, int(log.size()));
        EXPECT_EQ(log[size_t(command + 1)], first);
        EXPECT_EQ(log[size_t(command + 2)], second);
    }
    ASSERT_TRUE(s.stop_c64sim());
    EXPECT_TRUE(s.drive_disk() == image);
}

// A write-protected disk: the format fails as track 1's write status (26,
// named on the status line), R tries it again, I goes on to track 2 (whose
// writes fail too, through vorlink64's code in the drive where it runs),
// R writes it again, Q ends the restore after its final 0: no track 3, the
// code back in the DOS, and the disk is as it was.
void write_protect_retry_ignore_quit(FarEnd far_end, const Case& c)
{
    const std::vector<uint8_t> old_disk = D64Builder("OLD DISK", "OD").image();
    C64SimSetup setup{old_disk};
    setup.c64sim_args = {"--write-protect"};
    SET_UP(far_end, setup);
    set_up_case(setup, c);
    VorlinkSession s(setup);
    REQUIRE_SESSION(s);
    write_file(s.file("IMAGE.D64"), as_string(listing_disk()));
    start_restore(s, far_end, "IMAGE");
    const FarEndWords& w = words(far_end);
    const int timeout_ms = operation_timeout_ms(far_end);
    const struct {
        int track;
        const char* key;
        const char* far_end_says;  // once the answer is taken
        int formats;               // the drive's formats by then
    } answers[] = {{1, "r", w.track1_again, 2},
                   {1, "i", w.track1_ignored, 2},
                   {2, "r", nullptr, 2},
                   {2, "q", w.quit_at_track2, 2}};
    for (const auto& a : answers) {
        const std::string question = "Error writing track " + std::to_string(a.track) + ". Retry,Ignore or Quit ?";
        ASSERT_TRUE(s.terminal().wait_until(
            [&](const std::vector<std::string>& rows) { return rows[0].rfind(question, 0) == 0; }, timeout_ms))
            << s.terminal().screen();
        EXPECT_EQ(s.terminal().row(25), "drive: 26, write protect on");
        s.terminal().send_text(a.key);
        if (a.far_end_says) {
            ASSERT_TRUE(wait_for_far_end(s, far_end, a.far_end_says)) << s.terminal().screen() << log_tail(s);
        }
        ASSERT_TRUE(s.wait_for_log_count("drive: format", a.formats, timeout_ms)) << log_tail(s);
    }
    leave_summary(s, far_end, "Restore IMAGE: 1, 2-35 unwritten");
    const std::vector<std::string> log = s.log_lines();
    EXPECT_EQ(count_containing(log, "drive: format"), 2);
    if (writes_through_drive_code(far_end, c)) {
        const int started = find_containing(log, "drive: drive code starts at $0400");
        EXPECT_GT(started, find_containing(log, "drive: format failed", find_containing(log, "drive: format") + 1));
        EXPECT_GT(find_containing(log, "drive: drive code returned to the DOS", started), started);
        EXPECT_EQ(count_containing(log, "drive: write track"), 0);
    } else {
        EXPECT_GT(count_containing(log, "drive: write track 2 sector"), 0);
        EXPECT_EQ(count_containing(log, "drive: write track 3 sector"), 0);
    }
    EXPECT_FALSE(far_end_said(s, far_end, w.track3_started));
    ASSERT_TRUE(s.stop_c64sim());
    EXPECT_TRUE(s.drive_disk() == old_disk);
}

// Key 3 lists the disk in the drive from column 45: the header, names,
// block counts, types, the locked file and the free blocks. Then key 6
// twice sets the drive's read-retry byte for five attempts, then back to
// one (as the far end set it at its start).
void directory_and_retries(FarEnd far_end, const Case&)
{
    D64Builder fixture = listing_disk_builder();
    C64SimSetup setup{fixture.image()};
    SET_UP(far_end, setup);
    VorlinkSession s(setup);
    REQUIRE_SESSION(s);
    const int timeout_ms = operation_timeout_ms(far_end);
    s.terminal().send_text("3");
    ASSERT_TRUE(s.terminal().wait_for_text("BLOCKS FREE.", timeout_ms)) << s.terminal().screen() << log_tail(s);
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
    // The menu's lines stay beside the listing: the key has been taken once
    // the status line is gone.
    s.terminal().send_text(" ");
    ASSERT_TRUE(s.terminal().wait_until(
        [](const std::vector<std::string>& now) { return now[24].rfind("End of listing", 0) != 0; }, timeout_ms))
        << s.terminal().screen();
    ASSERT_TRUE(s.wait_for_menu(timeout_ms)) << s.terminal().screen();

    s.terminal().send_text("6");
    ASSERT_TRUE(wait_for_far_end(s, far_end, words(far_end).retries_five)) << s.terminal().screen() << log_tail(s, 40);
    ASSERT_TRUE(s.terminal().wait_for_text("Read retries on C64 (now 5)", timeout_ms)) << s.terminal().screen();
    s.terminal().send_text("6");
    // The drive is told back to one attempt (as at the far end's start),
    // and the far end says so.
    ASSERT_TRUE(s.wait_for_log_count("drive: memory write $006A: C1", 2, timeout_ms)) << log_tail(s, 40);
    ASSERT_TRUE(wait_for_far_end(s, far_end, words(far_end).retries_one, 2))
        << s.terminal().screen() << log_tail(s, 40);
    const std::vector<std::string> log = s.log_lines();
    const int start = find_containing(log, "drive: memory write $006A: C1");
    const int five = find_containing(log, "drive: memory write $006A: 85");
    ASSERT_GE(start, 0);
    ASSERT_GT(five, start);
    EXPECT_GT(find_containing(log, "drive: memory write $006A: C1", five), five);
}

// With the drive switched off the far end says so, and a backup still runs
// through: every sector comes as 256 fill bytes with the status of no
// device, "P", so the map and the Q64 show it.
void drive_off_every_sector_says_so(FarEnd far_end, const Case&)
{
    C64SimSetup setup{listing_disk()};
    setup.c64sim_args = {"--drive-off"};
    SET_UP(far_end, setup);
    VorlinkSession s(setup);
    REQUIRE_SESSION(s);
    EXPECT_TRUE(wait_for_far_end(s, far_end, words(far_end).no_drive)) << log_tail(s);
    back_up(s, far_end, "NODRIVE");
    leave_summary(s, far_end);
    const std::string q64 = read_file(s.file("NODRIVE.Q64"));
    ASSERT_EQ(q64.size(), size_t(kQ64Size));
    EXPECT_EQ(q64.substr(0, 2), std::string(2, '\0'));
    for (int i = 0; i < kTotalSectors; i++) ASSERT_EQ(q64[size_t(q64_offset_of_index(i))], 'P') << "sector " << i;
    EXPECT_TRUE(read_file(s.file("NODRIVE.D64")) == std::string(size_t(kD64Size), '\0'));
    EXPECT_EQ(count_containing(s.log_lines(), "drive: read track"), 0);
}

// Every far end, or the two whose whole transfers take a fraction of a
// second of CPU: through the ROM's serial routines one takes seconds, so the
// ROM-booted C64 runs each kind of case once (one seed of the glitches).
const std::vector<FarEnd> kEveryFarEnd = {FarEnd::native, FarEnd::vorlink64_served, FarEnd::vorlink64_rom};
const std::vector<FarEnd> kServedAndNative = {FarEnd::native, FarEnd::vorlink64_served};
const std::vector<FarEnd> kVorlink64 = {FarEnd::vorlink64_served, FarEnd::vorlink64_rom};
const std::vector<FarEnd> kServed = {FarEnd::vorlink64_served};
const char* const kOtherDrive = "73,CBM DOS V3.0 1571,00,00";

const Case kCases[] = {
    {"Backup", backup_is_the_disk, kEveryFarEnd},
    {"BackupUnderFaultsSeed1", backup_is_the_disk, kEveryFarEnd, 1},
    {"BackupUnderFaultsSeed2", backup_is_the_disk, kServedAndNative, 2},
    {"BackupUnderFaultsSeed3", backup_is_the_disk, kServedAndNative, 3},
    {"ErrorByteDiskStatuses", error_disk_statuses, kEveryFarEnd},
    {"RestoreWithQ64", restore_writes_the_image, kEveryFarEnd, 0, "Q9"},
    {"RestoreWithoutQ64", restore_writes_the_image, kServedAndNative},
    {"RestoreIdWithCarriageReturn", restore_writes_the_image, kServedAndNative, 0, "\rZ"},
    {"WriteProtectRetryIgnoreQuit", write_protect_retry_ignore_quit, kEveryFarEnd},
    {"DirectoryAndRetries", directory_and_retries, kEveryFarEnd},
    {"DriveOff", drive_off_every_sector_says_so, kServedAndNative},
    // vorlink64's two ways to read the disk. The fast path on an NTSC C64,
    // whose clock is not the PAL one the drive code's pairs were first
    // timed against, alone and under glitches of the cable, which the
    // C64 repairs while the drive goes on reading; the KERNAL path for a
    // drive that says it is another model, with the error bytes whose
    // statuses and fill both paths must give alike, and for a drive code
    // that never answers its hello.
    {"BackupNtsc", backup_is_the_disk, kVorlink64, 0, nullptr, {"--ntsc"}},
    {"BackupNtscUnderFaultsSeed4", backup_is_the_disk, kServed, 4, nullptr, {"--ntsc"}},
    {"BackupOnAnotherDrive", backup_is_the_disk, kVorlink64, 0, nullptr, {"--dos-message", kOtherDrive},
     Path::other_drive},
    {"ErrorByteDiskOnAnotherDrive", error_disk_statuses, kServed, 0, nullptr, {"--dos-message", kOtherDrive},
     Path::other_drive},
    {"BackupWhenTheDriveCodeNeverAnswers", backup_is_the_disk, kServed, 0, nullptr, {}, Path::no_answer, true},
    // vorlink64's restore writes through its code in the drive after the
    // DOS's format: on an NTSC C64, whose faster clock sends the sectors
    // closest to the least the drive takes, and through the KERNAL for a
    // drive that says it is another model, with the same disk as the end.
    {"RestoreNtsc", restore_writes_the_image, kServed, 0, "Q9", {"--ntsc"}},
    {"RestoreOnAnotherDrive", restore_writes_the_image, kServed, 0, "Q9", {"--dos-message", kOtherDrive},
     Path::other_drive},
    {"WriteProtectOnAnotherDrive", write_protect_retry_ignore_quit, kServed, 0, nullptr,
     {"--dos-message", kOtherDrive}, Path::other_drive},
};

struct Row {
    FarEnd far_end;
    const Case* c;
};

// The table's rows: each case on each of its far ends.
std::vector<Row> rows()
{
    std::vector<Row> all;
    for (FarEnd far_end : kEveryFarEnd)
        for (const Case& c : kCases)
            if (std::find(c.far_ends.begin(), c.far_ends.end(), far_end) != c.far_ends.end())
                all.push_back({far_end, &c});
    return all;
}

void PrintTo(const Row& r, std::ostream* os) { *os << far_end_name(r.far_end) << r.c->name; }

class FarEnds : public ::testing::TestWithParam<Row> {};

TEST_P(FarEnds, SameCaseSameResult)
{
    const Row& r = GetParam();
    r.c->run(r.far_end, *r.c);
}

INSTANTIATE_TEST_SUITE_P(Table, FarEnds, ::testing::ValuesIn(rows()), [](const auto& info) {
    return std::string(far_end_name(info.param.far_end)) + info.param.c->name;
});

}  // namespace
