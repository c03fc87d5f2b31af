// SPDX-License-Identifier: GPL-3.0-or-later
// The directory display on the test console: the lines of a listing, the
// paging at row 25, the ends of the directory walk, the C64 text bytes, and
// the two ways the track-18 records arrive (over the cable, from an image).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "platform/console.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"
#include "tests/vorlink/ops_support.h"
#include "tests/vorlink/scripted_c64.h"
#include "tests/vorlink/wait_script.h"
#include "vorlink/operations.h"

namespace {

constexpr int kBufferSlots = kBackupBufferRecords;

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
    }
    void TearDown() override { test_console_reset(); }
};

// A buffer of 22 record slots holding track 18 of `image` in slots 0 to 18.
std::vector<uint8_t> track18_buffer(const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> buf(size_t(kBufferSlots) * kRecordSize, 0);
    for (int s = 0; s < calcsectors(kDirectoryTrack); s++) {
        uint8_t* r = buf.data() + s * kRecordSize;
        r[kRecordTrack] = kDirectoryTrack;
        r[kRecordSector] = uint8_t(s);
        r[kRecordStatus] = kDefaultStatus;
        std::memcpy(r + kRecordData, image.data() + d64_offset_of_index(sector_index(kDirectoryTrack, s)),
                    kSectorBytes);
    }
    return buf;
}

std::string free_line(int blocks)
{
    char line[32];
    std::snprintf(line, sizeof line, "%5d BLOCKS FREE.", blocks);
    return line;
}

// The entry lines of a listing: the name (trailing blanks dropped) that
// columns 51 to 66 of each row from 2 show, up to the free-blocks line.
std::vector<std::string> listed_names(const ScreenSnapshot& s, int& free_row)
{
    std::vector<std::string> names;
    free_row = -1;
    for (int row = 2; row <= kConsoleRows; row++) {
        if (s.text(51, row, 12) == "BLOCKS FREE.") {
            free_row = row;
            break;
        }
        std::string name = s.text(51, row, 16);
        names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
    return names;
}

// Header in high intensity, then one line per kind of entry: the locked
// mark, the odd type names, a name with a control byte, a negative count.
TEST_F(DirectoryTest, ListingShowsHeaderEntriesAndFreeBlocks)
{
    D64Builder b("FIXTURE DISK", "F1");
    b.add_file("HELLO", kFilePrg, 5);
    b.add_file("LOCKED", kFilePrg | kFileLocked, 2);
    b.add_file("NOTES", kFileSeq, 1);
    b.add_rel_file("RECORDS", 64, 3);
    b.add_file("ODD", kFilePrg, 1);
    b.entry(4)[2] = 0x8F;
    b.add_file("SCRATCHED", kFileDel, 1);
    b.add_file("OPEN", kFilePrg, 1);
    b.entry(6)[2] = 0x02;  // a file that was never closed
    b.add_file(std::string("A\rB"), kFileUsr, 1);
    b.add_file("HUGE", kFilePrg, 1);
    b.entry(8)[30] = 0xFF;
    b.entry(8)[31] = 0xFF;
    b.add_file("LOCKED ODD", 0xC5, 1);
    std::vector<uint8_t> buf = track18_buffer(b.image());
    const int rel_blocks = b.entry(3)[30] | b.entry(3)[31] << 8;

    WaitScript keys({" "});
    printdir(buf.data(), calcsectors(kDirectoryTrack));
    ASSERT_EQ(keys.waits().size(), 1u);
    const ScreenSnapshot& s = keys.waits()[0];

    EXPECT_EQ(s.text(45, 1, 30), "      FIXTURE DISK      F1 2A ");
    for (int col = 45; col <= 80; col++) EXPECT_EQ(s.high[1][col], col <= 73) << "column " << col;
    char rel[40];
    std::snprintf(rel, sizeof rel, "%5d RECORDS            REL ", rel_blocks);
    const std::vector<std::string> lines = {
        "    5 HELLO              PRG ", "    2 LOCKED             PRG<", "    1 NOTES              SEQ ",
        rel,                             "    1 ODD                H?C ", "    1 SCRATCHED          DEL ",
        "    1 OPEN               PRG ", "    1 A\x8D" "B                USR ", "   -1 HUGE               PRG ",
        "    1 LOCKED ODD         EL?<",
    };
    for (size_t n = 0; n < lines.size(); n++) {
        const int row = int(n) + 2;
        EXPECT_EQ(s.text(45, row, 30), lines[n] + " ") << "row " << row;
        EXPECT_FALSE(s.high[row][45]);
    }
    EXPECT_EQ(s.text(45, 12, 19), free_line(b.free_blocks()) + " ");
}

// 8 bytes in, each shown as the console character c64puts makes of it.
TEST_F(DirectoryTest, C64TextBytesBecomeConsoleCharacters)
{
    const struct {
        uint8_t in, shown;
    } table[] = {{0x41, 0x41}, {0x0D, 0x8D}, {0xA0, 0x20}, {0x00, 0x80},
                 {0x1F, 0x9F}, {0x20, 0x20}, {0xC1, 0xC1}, {0xFF, 0xFF}};
    uint8_t bytes[8];
    for (int i = 0; i < 8; i++) bytes[i] = table[i].in;
    con_gotoxy(1, 1);
    c64puts(bytes, 8);
    c64puts(bytes, 0);
    for (int i = 0; i < 8; i++) EXPECT_EQ(test_console_code(i + 1, 1), table[i].shown) << "byte " << i;
    EXPECT_EQ(test_console_cursor_col(), 9);
}

struct PagingCase {
    const char* label;
    int files;
    bool first_slot_empty;  // entry 0's type byte cleared
    std::vector<std::vector<std::string>> pages;  // names listed on each page
    int free_row;                                 // on the last page
};

std::ostream& operator<<(std::ostream& os, const PagingCase& c) { return os << c.label; }

std::vector<std::string> file_names(int first, int last)
{
    std::vector<std::string> v;
    char name[16];
    for (int n = first; n <= last; n++) {
        std::snprintf(name, sizeof name, "FILE%02d", n);
        v.push_back(name);
    }
    return v;
}

class DirectoryPaging : public DirectoryTest, public ::testing::WithParamInterface<PagingCase> {};

// A page holds 23 entry lines on rows 2 to 24. The pause comes before the
// next slot of the walk, empty or not; it clears rows 3 to 24, and the next
// line goes to row 2. The status line says what each wait is for.
TEST_P(DirectoryPaging, PausesAtRow25)
{
    const PagingCase& c = GetParam();
    D64Builder b("PAGES", "PG");
    for (const std::string& name : file_names(1, c.files)) ASSERT_TRUE(b.add_file(name, kFilePrg, 1));
    if (c.first_slot_empty) b.entry(0)[2] = 0;
    std::vector<uint8_t> buf = track18_buffer(b.image());

    WaitScript keys(std::vector<std::string>(c.pages.size(), " "));
    printdir(buf.data(), calcsectors(kDirectoryTrack));
    ASSERT_EQ(keys.waits().size(), c.pages.size());
    for (size_t p = 0; p < c.pages.size(); p++) {
        const ScreenSnapshot& s = keys.waits()[p];
        int free_row = 0;
        std::vector<std::string> names = listed_names(s, free_row);
        const bool last = p + 1 == c.pages.size();
        if (!last || free_row < 0) names.resize(std::min(names.size(), c.pages[p].size()));
        EXPECT_EQ(names, c.pages[p]) << "page " << p + 1 << "\n" << test_console_dump();
        EXPECT_EQ(s.status(), last ? "End of listing: press a key" : "More files follow: press a key");
        if (last) {
            EXPECT_EQ(free_row, c.free_row);
            EXPECT_EQ(s.text(45, free_row, 18), free_line(b.free_blocks()));
            for (int row = free_row + 1; row <= kConsoleRows; row++) EXPECT_EQ(s.rest(45, row), "") << "row " << row;
        } else {
            EXPECT_EQ(free_row, -1);
            EXPECT_EQ(s.rest(45, 25), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DirectoryPaging,
    ::testing::Values(
        // The 23rd entry fills the last slot of the last sector: no pause.
        PagingCase{"TwentyThreeEndingTheWalk", 24, true, {file_names(2, 24)}, 25},
        // An empty slot follows the 23rd entry: the pause comes all the same.
        PagingCase{"TwentyThreeThenEmptySlot", 23, false, {file_names(1, 23), {}}, 2},
        PagingCase{"TwentyFour", 24, false, {file_names(1, 23), file_names(24, 24)}, 3}),
    [](const auto& info) { return std::string(info.param.label); });

struct WalkCase {
    const char* label;
    uint8_t link_track, link_sector;  // the link of directory sector 1
    int filled;                       // record slots that hold a record
    int lines;                        // entry lines listed
};

std::ostream& operator<<(std::ostream& os, const WalkCase& c) { return os << c.label; }

class DirectoryWalk : public DirectoryTest, public ::testing::WithParamInterface<WalkCase> {};

// The walk follows the links on track 18 and ends at any other track, after
// 22 sectors, or at a sector the buffer holds no record of.
TEST_P(DirectoryWalk, EndsWhereTheChainLeavesTheBuffer)
{
    const WalkCase& c = GetParam();
    D64Builder b("WALK", "WK");
    ASSERT_TRUE(b.add_file("ONLY", kFilePrg, 1));
    uint8_t* first = b.sector(18, 1);
    first[0] = c.link_track;
    first[1] = c.link_sector;
    // A sector the walk must not reach when the link points past the filled slots.
    uint8_t* seventh = b.sector(18, 7);
    std::memcpy(seventh, first, kSectorBytes);
    seventh[0] = 0;
    std::memcpy(seventh + 5, "UNFILLED", 8);
    std::vector<uint8_t> buf = track18_buffer(b.image());
    buf.resize(size_t(c.filled) * kRecordSize);  // nothing beyond the filled slots
    buf.shrink_to_fit();

    WaitScript keys({" "});
    printdir(buf.data(), c.filled);
    ASSERT_EQ(keys.waits().size(), 1u);
    int free_row = 0;
    const std::vector<std::string> names = listed_names(keys.waits()[0], free_row);
    EXPECT_EQ(names, std::vector<std::string>(size_t(c.lines), "ONLY"));
    EXPECT_EQ(free_row, c.lines + 2);
}

INSTANTIATE_TEST_SUITE_P(Links, DirectoryWalk,
                         ::testing::Values(WalkCase{"EndOfChain", 0, 0xFF, 19, 1},
                                           WalkCase{"LinkToItselfListed22Times", 18, 1, 19, 22},
                                           WalkCase{"LinkToAnotherTrack", 19, 0, 19, 1},
                                           WalkCase{"LinkToUnfilledSlot", 18, 7, 5, 1},
                                           WalkCase{"LinkBeyondTheBuffer", 18, 200, 22, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// An empty directory on a fresh disk: the header, then the free blocks of
// every track but 18 on row 2.
TEST_F(DirectoryTest, EmptyDirectoryShowsFreeBlocksOnRow2)
{
    std::vector<uint8_t> buf = track18_buffer(D64Builder("EMPTY", "EM").image());
    WaitScript keys({" "});
    printdir(buf.data(), calcsectors(kDirectoryTrack));
    const ScreenSnapshot& s = keys.waits().at(0);
    EXPECT_EQ(s.rest(45, 1), "      EMPTY             EM 2A");
    EXPECT_EQ(s.rest(45, 2), "  664 BLOCKS FREE.");
}

// The directory from the drive: 'D' and 0x00 go out; a record repeated in a
// row is stored once, so the slots after it stay in step; more records than
// the buffer holds before sector 18 stay inside it.
TEST_F(DirectoryTest, DriveDirectoryKeepsSlotsInStep)
{
    D64Builder b("DRIVE", "DR");
    for (const std::string& name : file_names(1, 17)) ASSERT_TRUE(b.add_file(name, kFilePrg, 1));
    const std::vector<uint8_t> track18 = track18_buffer(b.image());
    auto record = [&](int s) { return track18.data() + s * kRecordSize; };
    std::vector<uint8_t> request;
    auto far = std::make_unique<ScriptedC64>([&](Wire& w) {
        uint8_t byte = 0;
        for (int i = 0; i < 2; i++) {
            if (!far_receive_byte(w, byte)) return false;
            request.push_back(byte);
        }
        std::vector<uint8_t> garbage(record(4), record(4) + kRecordSize);
        std::memset(garbage.data() + kRecordData, 0x41, kSectorBytes);
        std::vector<const uint8_t*> sent;
        for (int s = 0; s <= 3; s++) sent.push_back(record(s));
        sent.push_back(garbage.data());
        for (int s = 4; s <= 17; s++) sent.push_back(record(s));
        for (int s = 0; s <= 4; s++) sent.push_back(record(s));
        sent.push_back(record(18));
        for (const uint8_t* r : sent)
            if (!far_send_record(w, r)) return false;
        return true;
    });
    WaitScript keys({" "});
    {
        Joyconnection j(kTestPortBase);
        j.init();
        showc64dir(j);
    }
    EXPECT_TRUE(far->finished());
    far.reset();
    EXPECT_EQ(request, (std::vector<uint8_t>{'D', 0x00}));
    int free_row = 0;
    EXPECT_EQ(listed_names(keys.waits().at(0), free_row), file_names(1, 17));
    EXPECT_EQ(free_row, 19);
}

// An extended key is one key: Page Down answers the page pause whole, and
// its second half answers neither the end pause nor anything after it.
TEST_F(DirectoryTest, ExtendedKeyAnswersOnePause)
{
    D64Builder b("PAGES", "PG");
    for (const std::string& name : file_names(1, 24)) ASSERT_TRUE(b.add_file(name, kFilePrg, 1));
    std::vector<uint8_t> buf = track18_buffer(b.image());
    WaitScript keys({extended_key(kPageDown), " "});
    printdir(buf.data(), calcsectors(kDirectoryTrack));
    ASSERT_EQ(keys.waits().size(), 2u);
    EXPECT_EQ(keys.waits()[1].text(51, 2, 6), "FILE24");
    EXPECT_EQ(keys.waits()[1].status(), "End of listing: press a key");
    EXPECT_EQ(test_console_keys_left(), 0);
}

// The directory of an image file: the prompt on the map screen, then the
// listing of the image's track 18; an empty name lists nothing.
TEST_F(DirectoryTest, ImageFileDirectory)
{
    TempDir dir;
    D64Builder b("IMAGE FILE", "IF");
    b.add_file("GAME", kFilePrg, 40);
    b.add_file("README", kFileSeq, 2);
    ASSERT_TRUE(b.save(dir.file("GAMES.D64")));
    {
        WaitScript keys({dir.file("GAMES") + "\r", " "});
        showc64filedir();
        ASSERT_EQ(keys.waits().size(), 2u);
        const ScreenSnapshot& s = keys.waits()[1];
        EXPECT_EQ(s.text(1, 1, 32), "The C64 <-> PC Vorlink program !");
        EXPECT_EQ(s.rest(45, 1), "      IMAGE FILE        IF 2A");
        EXPECT_EQ(s.rest(45, 2), "   40 GAME               PRG");
        EXPECT_EQ(s.rest(45, 3), "    2 README             SEQ");
        EXPECT_EQ(s.rest(45, 4), free_line(b.free_blocks()));
        EXPECT_EQ(s.rest(5, 10), "");
    }
    test_console_reset();
    WaitScript keys({"\r"});
    showc64filedir();
    EXPECT_EQ(keys.waits().size(), 1u);
    EXPECT_EQ(take_screen_snapshot().rest(45, 1), "");
}

// Key 5 lists the longer image variants (error bytes, 40 and 42 tracks)
// from the same track 18 as a 174848-byte image.
TEST_F(DirectoryTest, ImageFileDirectoryOfLongerVariants)
{
    TempDir dir;
    D64Builder b("LONG IMAGE", "LI");
    b.add_file("GAME", kFilePrg, 40);
    for (size_t length : {175531u, 196608u, 197376u, 205312u, 206114u}) {
        SCOPED_TRACE(length);
        test_console_reset();
        std::string bytes = as_string(b.image());
        bytes.resize(length, '\x01');
        write_file(dir.file("GAMES.D64"), bytes);
        WaitScript keys({dir.file("GAMES") + "\r", " "});
        showc64filedir();
        ASSERT_EQ(keys.waits().size(), 2u);
        const ScreenSnapshot& s = keys.waits()[1];
        EXPECT_EQ(s.rest(45, 1), "      LONG IMAGE        LI 2A");
        EXPECT_EQ(s.rest(45, 2), "   40 GAME               PRG");
        EXPECT_EQ(s.rest(45, 3), free_line(b.free_blocks()));
    }
}

}  // namespace
