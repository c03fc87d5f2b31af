// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink in a real terminal against vorlink64 on the C64 booted from ROM
// images (a freely licensed KERNAL and BASIC kept beside the project; the
// tests skip where they are absent), loaded from the disk in the drive by
// the ROM's own LOAD over the serial lines and RUN, as a person does: a
// restore through the ROM's serial routines, and the RESTORE key. The far
// ends' table (far_ends_test.cpp) runs the other cases on the ROM-booted
// C64 too, with vorlink64 placed in memory by c64sim.
#include <gtest/gtest.h>

#include <algorithm>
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

#define REQUIRE_ROMS()                                                                     \
    do {                                                                                   \
        if (!rom_images_present(kRoms)) GTEST_SKIP() << "no ROM images in " << kRoms;      \
    } while (0)

// A whole backup or restore through the ROM's serial routines is some
// hundreds of millions of emulated cycles: seconds at full speed, minutes
// under the sanitizers. There the case that transfers a whole disk is left
// out; the RESTORE key's case still loads vorlink64 through the ROM.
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

void start_restore(VorlinkSession& s, const std::string& name)
{
    s.terminal().send_text("2");
    answer_file_prompt(s, name);
    ASSERT_TRUE(s.terminal().wait_for_text("Insert Destination disk in the C64 drive (Space)"));
    s.terminal().send_text(" ");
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
