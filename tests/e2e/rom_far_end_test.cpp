// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink in a real terminal against vorlink64 on the C64 booted from ROM
// images (a freely licensed KERNAL and BASIC kept beside the project; the
// tests skip where they are absent): the program is loaded from the disk in
// the drive by the ROM's own LOAD over the serial lines and RUN, as a person
// does, and then every disk operation goes through the ROM's serial
// routines. The cases: a backup byte for byte under cable glitches, a
// restore, the directory and the retries toggle, an error-byte disk's
// statuses, write protect with R, I and Q, and the RESTORE key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/e2e_steps.h"

namespace {

const std::string kRoms = KIT_ROMS_DIR;
// A whole transfer takes some seconds of CPU, and on a busy machine well
// over a minute and a half of wall time.
constexpr int kOperationTimeoutMs = 240000;
constexpr int kErrorBytesSize = 175531;
const char* const kGlitchGapSeconds = "60";

#define REQUIRE_ROMS()                                                                     \
    do {                                                                                   \
        if (!rom_images_present(kRoms)) GTEST_SKIP() << "no ROM images in " << kRoms;      \
    } while (0)

// A whole backup or restore through the ROM's serial routines is some
// hundreds of millions of emulated cycles: seconds at full speed, minutes
// under the sanitizers. There the cases that transfer a whole disk are left
// out; the directory and the write-protected restore run the same code.
#ifdef KIT_SANITIZED
#define SKIP_WHOLE_TRANSFER_UNDER_SANITIZERS() \
    GTEST_SKIP() << "a whole transfer through the ROM's serial routines takes minutes under the sanitizers"
#else
#define SKIP_WHOLE_TRANSFER_UNDER_SANITIZERS() \
    do {                                       \
    } while (0)
#endif

std::string as_string(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint8_t> vorlink64_prg()
{
    const std::string bytes = read_file(kit_program("vorlink64.prg"));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A disk that holds vorlink64 (so that the C64 can load it from there) and
// a file, whose free sectors each hold a pattern of their own so that a
// misplaced sector shows.
D64Builder disk_builder(const std::string& title, const std::string& id)
{
    D64Builder b(title, id);
    b.add_file_data("VORLINK64", kFilePrg, vorlink64_prg());
    b.add_file("NOTES", kFileSeq, 2);
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        if (t == kDirectoryTrack) continue;
        for (int s = 0; s < calcsectors(t); s++) {
            uint8_t* data = b.sector(t, s);
            if (std::all_of(data, data + kSectorBytes, [](uint8_t v) { return v == 0; }))
                for (int i = 0; i < kSectorBytes; i++) data[i] = uint8_t(t * 31 + s * 7 + i);
        }
    }
    return b;
}

std::vector<uint8_t> fixture_disk() { return disk_builder("ROM DISK", "R6").image(); }

// The far end of these cases: vorlink64 loaded by the ROM's LOAD from
// `disk` and started on the ROM-booted C64, with more of c64sim's options.
C64SimSetup rom_far_end_setup(std::vector<uint8_t> disk, std::vector<std::string> c64sim_args = {})
{
    C64SimSetup setup;
    setup.disk = std::move(disk);
    setup.c64sim_args = std::move(c64sim_args);
    boot_roms_and_load_vorlink64(setup, kRoms);
    return setup;
}

// The companion file a backup of `image` gives: `id`, then the status
// character ("+" unless `status` names another), 7 and the exclusive-or
// for every sector.
std::string expected_q64(const std::vector<uint8_t>& image, const std::string& id,
                         const std::vector<std::pair<int, char>>& status = {})
{
    std::string q = id;
    for (int i = 0; i < kTotalSectors; i++) {
        char c = char(kDefaultStatus);
        for (const auto& st : status)
            if (st.first == i) c = st.second;
        q += c;
        q += char(kDefaultMarker);
        q += char(sector_checksum(image.data() + d64_offset_of_index(i)));
    }
    return q;
}

std::string log_tail(const VorlinkSession& s, int n = 12)
{
    const std::vector<std::string> log = s.log_lines();
    std::string tail;
    for (size_t i = log.size() > size_t(n) ? log.size() - n : 0; i < log.size(); i++) tail += log[i] + "\n";
    return tail;
}

std::string context(VorlinkSession& s) { return s.terminal().screen() + s.c64_screen() + log_tail(s); }

// The operation's summary on the status line; a key brings the menu back.
void leave_summary(VorlinkSession& s)
{
    ASSERT_TRUE(s.terminal().wait_for_row(25, std::regex("\\[any key\\]"), kOperationTimeoutMs)) << context(s);
    s.terminal().send_text(" ");
    ASSERT_TRUE(s.wait_for_menu()) << s.terminal().screen();
}

void back_up(VorlinkSession& s, const std::string& name)
{
    s.terminal().send_text("1");
    answer_file_prompt(s, name);
    leave_summary(s);
}

void start_restore(VorlinkSession& s, const std::string& name)
{
    s.terminal().send_text("2");
    answer_file_prompt(s, name);
    ASSERT_TRUE(s.terminal().wait_for_text("Insert Destination disk in the C64 drive (Space)"));
    s.terminal().send_text(" ");
}

// A backup on a cable whose lines glitch now and then is the disk byte
// for byte, with the ID of its sector headers in the Q64. (A backup without
// glitches is the error-byte case below: every sector but the failing ones
// byte for byte.) The gap is wider than the served KERNAL's tests use, as a
// backup through the ROM's serial routines takes about eight minutes of
// emulated time; a dozen or more glitches still come, each repaired as
// it comes.
TEST(RomFarEnd, GlitchBackupIsTheDiskByteForByte)
{
    REQUIRE_ROMS();
    SKIP_WHOLE_TRANSFER_UNDER_SANITIZERS();
    const std::vector<uint8_t> disk = fixture_disk();
    VorlinkSession s(rom_far_end_setup(disk, {"--faults", "glitch", "--glitch-gap", kGlitchGapSeconds}));
    REQUIRE_SESSION(s);
    back_up(s, "GAMES");
    EXPECT_TRUE(read_file(s.file("GAMES.D64")) == as_string(disk)) << context(s);
    EXPECT_TRUE(read_file(s.file("GAMES.Q64")) == expected_q64(disk, "R6"));
    EXPECT_GT(count_containing(s.log_lines(), "glitch over"), 5);
}

// A restore formats the disk with the pair's ID and leaves it the image
// byte for byte.
TEST(RomFarEnd, RestoreWritesTheImageWithItsId)
{
    REQUIRE_ROMS();
    SKIP_WHOLE_TRANSFER_UNDER_SANITIZERS();
    const std::vector<uint8_t> image = fixture_disk();
    VorlinkSession s(rom_far_end_setup(disk_builder("OLD DISK", "OD").image()));
    REQUIRE_SESSION(s);
    write_file(s.file("IMAGE.D64"), as_string(image));
    write_file(s.file("IMAGE.Q64"), expected_q64(image, "Q9"));
    start_restore(s, "IMAGE");
    leave_summary(s);
    EXPECT_TRUE(s.wait_for_c64_screen("RESTORE DONE")) << s.c64_screen();
    EXPECT_EQ(count_containing(s.log_lines(), "drive: format"), 1);
    EXPECT_EQ(count_containing(s.log_lines(), "drive: format with ID Q9"), 1);
    ASSERT_TRUE(s.stop_c64sim());
    EXPECT_TRUE(s.drive_disk() == image);
    const std::vector<std::string> log = s.log_lines();
}

// The directory of the disk in the drive; key 6 sets the drive's read
// retries to 5 and back to 1 with M-W commands sent through CHROUT.
TEST(RomFarEnd, DirectoryAndRetriesToggle)
{
    REQUIRE_ROMS();
    D64Builder fixture = disk_builder("ROM DISK", "R6");
    VorlinkSession s(rom_far_end_setup(fixture.image()));
    REQUIRE_SESSION(s);
    s.terminal().send_text("3");
    ASSERT_TRUE(s.terminal().wait_for_text("BLOCKS FREE.", kOperationTimeoutMs)) << context(s);
    const std::vector<std::string> rows = s.terminal().capture();
    auto listing = [&](int row) { return rows[size_t(row - 1)].size() > 44 ? rows[size_t(row - 1)].substr(44) : ""; };
    char vorlink64_line[40];
    std::snprintf(vorlink64_line, sizeof vorlink64_line, "%5d VORLINK64          PRG",
                  int((vorlink64_prg().size() + 253) / 254));
    char free_line[40];
    std::snprintf(free_line, sizeof free_line, "%5d BLOCKS FREE.", fixture.free_blocks());
    EXPECT_EQ(listing(1), "      ROM DISK          R6 2A");
    EXPECT_EQ(listing(2), vorlink64_line);
    EXPECT_EQ(listing(3), "    2 NOTES              SEQ");
    EXPECT_EQ(listing(4), free_line);
    s.terminal().send_text(" ");
    ASSERT_TRUE(s.wait_for_menu()) << s.terminal().screen();
    s.terminal().send_text("6");
    ASSERT_TRUE(s.wait_for_log("memory write $006A: 85")) << context(s);
    s.terminal().send_text("6");
    ASSERT_TRUE(s.wait_for_log_count("memory write $006A: C1", 2)) << context(s);
    EXPECT_TRUE(s.wait_for_c64_screen("READ RETRIES: 1")) << s.c64_screen();
}

// An image whose track 3 carries read errors 20 to 29 and a drive not
// ready: each sector comes with its own status character in the Q64, the
// bytes the controller decoded (22, 23) or 256 fill bytes, and every other
// sector byte for byte.
TEST(RomFarEnd, ErrorByteDiskGivesEachStatus)
{
    REQUIRE_ROMS();
    SKIP_WHOLE_TRANSFER_UNDER_SANITIZERS();
    constexpr int kTrack = 3;
    const struct {
        int sector;
        uint8_t error_byte;
        char status;
        bool keeps_data;
    } cases[] = {
        {0, 2, '0', false}, {1, 3, '1', false}, {2, 4, '2', true},  {3, 5, '3', true},
        {4, 6, '4', false}, {5, 7, '5', false}, {6, 8, '6', false}, {7, 9, '7', false},
        {8, 10, '8', false}, {9, 11, '9', false}, {10, 15, 'N', false},
    };
    std::vector<uint8_t> disk = fixture_disk();
    disk.resize(kErrorBytesSize, 0x01);
    std::vector<uint8_t> expected(disk.begin(), disk.begin() + kD64Size);
    std::vector<std::pair<int, char>> statuses;
    for (const auto& c : cases) {
        const int index = sector_index(kTrack, c.sector);
        disk[size_t(kD64Size + index)] = c.error_byte;
        statuses.push_back({index, c.status});
        if (!c.keeps_data) std::fill_n(expected.begin() + d64_offset_of_index(index), kSectorBytes, 0x00);
    }
    VorlinkSession s(rom_far_end_setup(disk));
    REQUIRE_SESSION(s);
    back_up(s, "ERRORS");
    EXPECT_TRUE(s.wait_for_c64_screen("BACKUP DONE")) << s.c64_screen();
    const std::string q64 = read_file(s.file("ERRORS.Q64"));
    ASSERT_EQ(q64.size(), size_t(kQ64Size)) << context(s);
    for (const auto& c : cases)
        EXPECT_EQ(q64[size_t(q64_offset_of_index(sector_index(kTrack, c.sector)))], c.status)
            << "sector " << c.sector;
    EXPECT_TRUE(read_file(s.file("ERRORS.D64")) == as_string(expected));
    EXPECT_TRUE(q64 == expected_q64(expected, "R6", statuses));
}

// A write-protected disk: R writes track 1 again, I goes on to track 2,
// Q ends the restore there, and the disk is as it was.
TEST(RomFarEnd, WriteProtectRetryIgnoreQuit)
{
    REQUIRE_ROMS();
    const std::vector<uint8_t> old_disk = disk_builder("OLD DISK", "OD").image();
    VorlinkSession s(rom_far_end_setup(old_disk, {"--write-protect"}));
    REQUIRE_SESSION(s);
    write_file(s.file("IMAGE.D64"), as_string(fixture_disk()));
    start_restore(s, "IMAGE");
    const struct {
        int track;
        const char* key;
        const char* c64_says;
    } answers[] = {{1, "r", "WRITING TRACK 1 AGAIN"}, {1, "i", "TRACK 1 LEFT AS IT IS"},
                   {2, "q", "RESTORE ENDED BY THE PC"}};
    for (const auto& a : answers) {
        const std::string question = "Error writing track " + std::to_string(a.track) + ". Retry,Ignore or Quit ?";
        ASSERT_TRUE(s.terminal().wait_until(
            [&](const std::vector<std::string>& rows) { return rows[0].rfind(question, 0) == 0; },
            kOperationTimeoutMs))
            << context(s);
        s.terminal().send_text(a.key);
        ASSERT_TRUE(s.wait_for_c64_screen(a.c64_says, kOperationTimeoutMs)) << context(s);
    }
    leave_summary(s);
    const std::vector<std::string> log = s.log_lines();
    EXPECT_EQ(count_containing(log, "drive: format"), 2);
    EXPECT_GT(count_containing(log, "drive: write track 2 sector"), 0);
    EXPECT_EQ(count_containing(log, "drive: write track 3 sector"), 0);
    ASSERT_TRUE(s.stop_c64sim());
    EXPECT_TRUE(s.drive_disk() == old_disk);
}

// The RESTORE key, once the cable is in use, goes through the ROM's NMI
// handler and the vector vorlink64 set, and vorlink64 ends at BASIC's
// ready prompt.
TEST(RomFarEnd, RestoreKeyEndsVorlink64AtBasicsPrompt)
{
    REQUIRE_ROMS();
    VorlinkSession s(rom_far_end_setup(fixture_disk()));
    REQUIRE_SESSION(s);
    ASSERT_TRUE(s.wait_for_c64_screen("WAITING FOR THE PC", kOperationTimeoutMs)) << context(s);
    ASSERT_TRUE(s.press_restore());
    ASSERT_TRUE(s.wait_for_c64_screen("VORLINK64 ENDED")) << context(s);
    const std::string screen = s.c64_screen();
    EXPECT_NE(screen.find("READY.", screen.find("VORLINK64 ENDED")), std::string::npos) << screen;
    EXPECT_GT(count_containing(s.log_lines(), "nmi"), 0);
}

}  // namespace
