// SPDX-License-Identifier: GPL-3.0-or-later
// The lister in a real terminal: the screen is cleared before the listing,
// bytes from the image can not drive the terminal, and the program waits for
// one key, read without echo.

#include <string>

#include <gtest/gtest.h>

#include "image/d64_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_driver.h"

namespace {

std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

// Given a disk name holding an escape sequence that would clear the screen,
// a bell and other control codes, the terminal shows their glyphs instead
// and keeps the listing; the title is cleared away before the listing.
TEST(TabuloTerminal, ClearsTheScreenAndShowsControlBytesAsGlyphs)
{
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    D64Builder disk(std::string("\x1b[2J\x07\x01\x7f\xe1" "X", 9));
    ASSERT_TRUE(disk.add_file("HELLO", kFilePrg, 3));
    ASSERT_TRUE(disk.save(dir.file("disk.d64")));

    TmuxSession::Options options;
    options.directory = dir.path();
    TmuxSession term(shell_quoted(kit_program("tabulo")) + " disk.d64", options);
    ASSERT_TRUE(term.started());

    ASSERT_TRUE(term.wait_for_text("HELLO")) << term.screen();
    EXPECT_EQ(term.row(1), "DISK.D64:") << term.screen();
    EXPECT_EQ(term.row(2), "");
    EXPECT_EQ(term.row(3), "    \u2190[2J\u2022\u263a\u2302\u00dfX         MG 2A") << term.screen();
    EXPECT_EQ(term.row(4), "  3    HELLO               PRG") << term.screen();
    EXPECT_EQ(term.screen().find("Tabulo"), std::string::npos) << term.screen();
}

// Given an image whose file name holds a title-setting sequence, a colour
// and a screen clear, the header and a message show those control bytes as
// glyphs, so the name cannot drive the terminal; UTF-8 letters stay letters.
TEST(TabuloTerminal, FileNameControlBytesShowAsGlyphs)
{
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    D64Builder disk("TEST DISK");
    ASSERT_TRUE(disk.add_file("HELLO", kFilePrg, 3));
    ASSERT_TRUE(disk.save(dir.file("a\x1b]2;pwned\x07\x1b[31mb\xc3\xa9.d64")));

    TmuxSession::Options options;
    options.directory = dir.path();
    // The shell finds the image by a pattern, and builds the missing name
    // with printf, so no control byte passes through the command line itself.
    const std::string tabulo = shell_quoted(kit_program("tabulo"));
    TmuxSession term(tabulo + " a*.d64 x; " + tabulo + " \"$(printf 'no\\033[2Jpe')\" x", options);
    ASSERT_TRUE(term.started());

    ASSERT_TRUE(term.wait_for_exit()) << term.screen();
    EXPECT_EQ(term.row(1), "A\u2190]2;PWNED\u2022\u2190[31MB\u00e9.D64:") << term.screen();
    EXPECT_EQ(term.row(4), "  3    HELLO               PRG") << term.screen();
    EXPECT_NE(term.screen().find("ERROR: no\u2190[2Jpe not found"), std::string::npos) << term.screen();
}

// Started with the file name alone, the lister waits for a key after the
// listing and says so on its last line; the key ends it with status 0, is
// not echoed, and takes the line away.
TEST(TabuloTerminal, WaitsForOneKeyWithoutEcho)
{
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    D64Builder disk("TEST DISK");
    ASSERT_TRUE(disk.add_file("HELLO", kFilePrg, 1));
    ASSERT_TRUE(disk.save(dir.file("disk.d64")));

    TmuxSession::Options options;
    options.directory = dir.path();
    TmuxSession term(shell_quoted(kit_program("tabulo")) + " disk.d64", options);
    ASSERT_TRUE(term.started());
    ASSERT_TRUE(term.wait_for_text("press a key")) << term.screen();
    EXPECT_EQ(term.row(4), "  1    HELLO               PRG") << term.screen();
    EXPECT_EQ(term.row(5), "End of listing: press a key") << term.screen();
    EXPECT_FALSE(term.wait_for_exit(300)) << "ended without a key";

    term.send_text("q");
    ASSERT_TRUE(term.wait_for_exit()) << term.screen();
    EXPECT_EQ(term.exit_status(), 0);
    EXPECT_EQ(term.row(5), "") << term.screen();
}
