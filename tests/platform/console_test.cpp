// SPDX-License-Identifier: GPL-3.0-or-later
// The console operations on the scripted test console: where output lands,
// how the screen wraps and scrolls, and how keys and lines are read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/console.h"
#include "tests/support/test_console.h"

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { test_console_reset(); }
};

std::string blanks(int n)
{
    return std::string(size_t(n), ' ');
}

TEST_F(ConsoleTest, CarriageReturnAndLineFeedMoveTheCursorSeparately)
{
    con_gotoxy(5, 3);
    con_puts("ab\r\ncd\n");
    EXPECT_EQ(test_console_row(3), blanks(4) + "ab" + blanks(74));
    EXPECT_EQ(test_console_row(4), "cd" + blanks(78));
    // The line feed went down one row and kept the column.
    EXPECT_EQ(test_console_cursor_col(), 3);
    EXPECT_EQ(test_console_cursor_row(), 5);
    con_puts("\rX");
    EXPECT_EQ(test_console_code(1, 5), 'X') << test_console_dump();
}

TEST_F(ConsoleTest, ClearToEndOfLineKeepsTheCursorAndTheRestOfTheScreen)
{
    con_gotoxy(1, 2);
    con_puts("0123456789\r\n0123456789");
    con_gotoxy(5, 2);
    con_clreol();
    EXPECT_EQ(test_console_row(2), "0123" + blanks(76));
    EXPECT_EQ(test_console_text(1, 3, 10), "0123456789");
    EXPECT_EQ(test_console_cursor_col(), 5);
    EXPECT_EQ(test_console_cursor_row(), 2);
}

TEST_F(ConsoleTest, IntensityBelongsToEachCellAsWritten)
{
    con_puts("a");
    con_highvideo();
    con_puts("bc");
    con_printf("%c", 'd');
    con_putch('e');
    con_normvideo();
    con_puts("f");
    const bool expected[] = {false, true, true, true, true, false};
    for (int col = 1; col <= 6; col++) {
        EXPECT_EQ(test_console_high(col, 1), expected[col - 1]) << "column " << col;
    }
    // Clearing leaves normal blanks behind whatever the current intensity.
    con_highvideo();
    con_gotoxy(2, 1);
    con_clreol();
    EXPECT_FALSE(test_console_high(3, 1));
}

TEST_F(ConsoleTest, WritingPastColumn80WrapsAndPastRow25Scrolls)
{
    con_puts("top");
    con_gotoxy(78, 24);
    con_puts("abcd");
    EXPECT_EQ(test_console_text(78, 24, 3), "abc");
    EXPECT_EQ(test_console_code(1, 25), 'd');
    EXPECT_EQ(test_console_cursor_col(), 2);
    EXPECT_EQ(test_console_cursor_row(), 25);

    // Wrapping off the last row moves everything up one row.
    con_gotoxy(79, 25);
    con_puts("xyz");
    EXPECT_EQ(test_console_row(1), blanks(80)) << test_console_dump();
    EXPECT_EQ(test_console_text(78, 23, 3), "abc");
    EXPECT_EQ(test_console_row(24), "d" + blanks(77) + "xy");
    EXPECT_EQ(test_console_row(25), "z" + blanks(79));
    EXPECT_EQ(test_console_cursor_row(), 25);

    // So does a line feed on the last row; the new row is blank.
    con_puts("\n");
    EXPECT_EQ(test_console_row(23), "d" + blanks(77) + "xy");
    EXPECT_EQ(test_console_row(25), blanks(80));
    EXPECT_EQ(test_console_cursor_col(), 2);
}

TEST_F(ConsoleTest, PositionsOffTheScreenArePulledToItsEdge)
{
    struct Case {
        int col, row, want_col, want_row;
    } cases[] = {
        {0, 0, 1, 1}, {-5, 30, 1, 25}, {81, 1, 80, 1}, {200, 99, 80, 25}, {40, 12, 40, 12},
    };
    for (const Case& c : cases) {
        con_gotoxy(c.col, c.row);
        EXPECT_EQ(test_console_cursor_col(), c.want_col) << c.col << "," << c.row;
        EXPECT_EQ(test_console_cursor_row(), c.want_row) << c.col << "," << c.row;
    }
    con_gotoxy(99, 3);
    con_putch('#');
    EXPECT_EQ(test_console_code(80, 3), '#');
}

TEST_F(ConsoleTest, EveryCodeShowsAsItsOwnCharacter)
{
    for (int code = 0; code < 256; code++) con_putch(uint8_t(code));
    for (int code = 0; code < 256; code++) {
        EXPECT_EQ(test_console_code(code % 80 + 1, code / 80 + 1), code);
    }
    // In a string only '\r' and '\n' act; other control codes are glyphs.
    con_clrscr();
    con_puts("\a\b\t\x1b\xc9");
    EXPECT_EQ(test_console_text(1, 1, 5), "\a\b\t\x1b\xc9");
    EXPECT_EQ(test_console_cursor_col(), 6);
}

TEST_F(ConsoleTest, PrintfWritesTheWholeFormattedText)
{
    con_printf("%s|%d", std::string(300, 'x').c_str(), 42);
    EXPECT_EQ(test_console_row(3), std::string(80, 'x'));
    EXPECT_EQ(test_console_text(1, 4, 63), std::string(60, 'x') + "|42");
    // A zero byte from %c is written too, as the blank of code 0.
    con_clrscr();
    con_printf("%c%c", 0, 'z');
    EXPECT_EQ(test_console_code(1, 1), 0);
    EXPECT_EQ(test_console_code(2, 1), 'z');
}

TEST_F(ConsoleTest, EveryOutputOperationShowsTheScreen)
{
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"clrscr", [] { con_clrscr(); }},         {"clreol", [] { con_clreol(); }},
        {"gotoxy", [] { con_gotoxy(3, 4); }},     {"puts", [] { con_puts("a"); }},
        {"printf", [] { con_printf("%d", 1); }},  {"putch", [] { con_putch('b'); }},
        {"hidecursor", [] { con_hidecursor(); }}, {"showcursor", [] { con_showcursor(); }},
    };
    for (const auto& op : operations) {
        int before = test_console_present_count();
        op.second();
        EXPECT_EQ(test_console_present_count(), before + 1) << op.first;
    }
    con_hidecursor();
    EXPECT_FALSE(test_console_cursor_visible());
    con_showcursor();
    EXPECT_TRUE(test_console_cursor_visible());
}

TEST_F(ConsoleTest, ReadLineEchoesEditsAndKeepsToTheBuffer)
{
    struct Case {
        const char* name;
        std::function<void()> feed;
        int size;
        std::string stored;
    } cases[] = {
        {"plain line", [] { test_console_feed_line("GAMES"); }, 80, "GAMES"},
        {"line feed ends it too", [] { test_console_feed_keys("ab\n"); }, 80, "ab"},
        {"Enter alone", [] { test_console_feed_line(""); }, 80, ""},
        {"cut to size - 1", [] { test_console_feed_line("abcdefgh"); }, 5, "abcd"},
        {"backspace", [] { test_console_feed_keys("abx\bc\r"); }, 80, "abc"},
        {"backspace on an empty line", [] { test_console_feed_keys("\b\bab\r"); }, 80, "ab"},
        {"backspace after a cut", [] { test_console_feed_keys("abcdef\bX\r"); }, 4, "abX"},
        {"control and extended keys ignored",
         [] {
             test_console_feed_keys("a\x1b");
             test_console_feed_extended(75);
             test_console_feed_keys("\tb\r");
         },
         80, "ab"},
        {"end of input after typing",
         [] {
             test_console_feed_keys("ab");
             test_console_feed_end_of_input();
         },
         80, ""},
        {"no room at all", [] { test_console_feed_line("abc"); }, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_console_reset();
        c.feed();
        con_gotoxy(5, 10);
        char buf[80];
        std::memset(buf, '#', sizeof buf);
        int length = con_readline(buf, c.size);
        EXPECT_EQ(length, int(c.stored.size()));
        EXPECT_EQ(std::string(buf), c.stored);
        EXPECT_EQ(std::string(buf + c.size, sizeof buf - size_t(c.size)),
                  std::string(sizeof buf - size_t(c.size), '#'))
            << "written past the buffer";
        EXPECT_EQ(test_console_keys_left(), 0);
        if (c.name != std::string("end of input after typing")) {
            // What is on the screen is what was stored, and nothing after it.
            EXPECT_EQ(test_console_text(5, 10, int(c.stored.size()) + 4), c.stored + blanks(4))
                << test_console_dump();
        }
    }
}

TEST_F(ConsoleTest, BackspaceGoesBackOverAWrappedEcho)
{
    test_console_feed_keys("abc\b\b\r");
    con_gotoxy(79, 10);
    char buf[80];
    EXPECT_EQ(con_readline(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(test_console_text(79, 10, 2), "a ");
    EXPECT_EQ(test_console_code(1, 11), ' ');
    EXPECT_EQ(test_console_cursor_col(), 80);
    EXPECT_EQ(test_console_cursor_row(), 10);
}

TEST_F(ConsoleTest, ExtendedKeyReadsAsZeroThenItsScanCode)
{
    test_console_feed_extended(72);
    test_console_feed_keys("a");
    test_console_feed_extended(59);
    con_gotoxy(1, 1);
    EXPECT_EQ(con_getch(), 0);
    EXPECT_EQ(con_kbhit(), 1);  // the scan code is waiting
    EXPECT_EQ(con_getch(), 72);
    EXPECT_EQ(con_getch(), 'a');
    // With echo, neither part is shown: they are not characters.
    EXPECT_EQ(con_getche(), 0);
    EXPECT_EQ(con_getche(), 59);
    EXPECT_EQ(test_console_code(1, 1), ' ');
    EXPECT_EQ(test_console_cursor_col(), 1);
}

TEST_F(ConsoleTest, KbhitNeverWaitsAndLeavesTheKeyToBeRead)
{
    EXPECT_EQ(con_kbhit(), 0);
    test_console_feed_keys("z");
    EXPECT_EQ(con_kbhit(), 1);
    EXPECT_EQ(con_kbhit(), 1);
    EXPECT_EQ(con_getch(), 'z');
    EXPECT_EQ(con_kbhit(), 0);
    // The end of input is there to be read, as -1.
    test_console_feed_end_of_input();
    EXPECT_EQ(con_kbhit(), 1);
    EXPECT_EQ(con_getch(), -1);
    EXPECT_EQ(con_kbhit(), 0);
}

TEST_F(ConsoleTest, GetcheEchoesTheKeyAtTheCursor)
{
    test_console_feed_keys("1");
    test_console_feed_end_of_input();
    con_gotoxy(28, 16);
    EXPECT_EQ(con_getche(), '1');
    EXPECT_EQ(test_console_code(28, 16), '1');
    EXPECT_EQ(test_console_cursor_col(), 29);
    EXPECT_EQ(con_getche(), -1);
    EXPECT_EQ(test_console_code(29, 16), ' ');
    EXPECT_EQ(test_console_cursor_col(), 29);
}

TEST_F(ConsoleTest, KeysFromAnotherThreadReachAWaitingRead)
{
    test_console_set_empty_read_hook([] { return test_console_wait_for_key(5000); });
    std::thread far_end([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        test_console_feed_keys("q");
    });
    EXPECT_EQ(con_getch(), 'q');
    far_end.join();
}

TEST_F(ConsoleTest, SuspendAndResumeReachTheBackendAndResumeShowsTheScreen)
{
    con_suspend();
    int presents = test_console_present_count();
    con_resume();
    EXPECT_EQ(test_console_suspend_count(), 1);
    EXPECT_EQ(test_console_resume_count(), 1);
    EXPECT_EQ(test_console_present_count(), presents + 1);
}

using ConsoleDeathTest = ConsoleTest;

TEST_F(ConsoleDeathTest, AReadFromADryScriptFailsLoudlyWithTheScreen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    con_puts("menu shown");
    EXPECT_DEATH(con_getch(), "key script ran dry.*menu shown");
    char buf[10];
    EXPECT_DEATH(con_readline(buf, sizeof buf), "key script ran dry");
    // A hook that gives up fails the same way.
    test_console_set_empty_read_hook([] { return false; });
    EXPECT_DEATH(con_getch(), "key script ran dry");
}

}  // namespace
