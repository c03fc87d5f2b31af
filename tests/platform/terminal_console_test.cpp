// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal backend in a real terminal: a small program on the console
// runs in a tmux window; we read what the window shows and check that the
// terminal is usable again however the program ends.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/tmux_driver.h"

namespace {

class TerminalConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // Runs the demo between two shell lines and records the terminal's
    // modes once it has ended. The shell survives a Ctrl-C (its trap runs a
    // no-op), while the demo gets the signal's default action.
    std::string command(const std::string& args) const
    {
        return "trap : INT\necho BEFORE\n" + std::string(CONSOLE_DEMO) + " " + args +
               "\ns=$?\nstty -a > " + modes_file() + "\necho AFTER-$s\nexit $s";
    }
    std::string modes_file() const { return dir_.file("modes.txt"); }

    // The terminal reads lines with echo again, as a shell expects.
    void expect_terminal_restored(const TmuxSession& tmux) const
    {
        std::string modes = read_file(modes_file());
        EXPECT_TRUE(std::regex_search(modes, std::regex("(^|[ ;])icanon([ ;]|$)"))) << modes;
        EXPECT_TRUE(std::regex_search(modes, std::regex("(^|[ ;])echo([ ;]|$)"))) << modes;
        // The program's screen went away with the alternate screen.
        std::string shown = tmux.screen();
        EXPECT_NE(shown.find("BEFORE"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("HELLO"), std::string::npos) << shown;
    }

    TempDir dir_;
};

TEST_F(TerminalConsole, DrawsTheScreenReadsKeysAndRestoresTheTerminalAtTheEnd)
{
    TmuxSession tmux(command(""));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_row(25, std::regex("^READY"))) << tmux.screen();

    EXPECT_EQ(tmux.row(5), std::string(9, ' ') + "HELLO");
    EXPECT_EQ(tmux.row(3), "  ╔☺");
    const std::string bold_row = tmux.capture_with_escapes()[6];
    EXPECT_NE(bold_row.find("\033[1mBOLD"), std::string::npos) << bold_row;
    EXPECT_EQ(tmux.capture_with_escapes()[4].find("\033[1m"), std::string::npos);

    tmux.send_text("a");
    tmux.send_key("Up");
    tmux.send_text("é");
    tmux.send_key("F1");
    tmux.send_key("Enter");
    EXPECT_TRUE(tmux.wait_for_row(10, std::regex("^KEYS: 97 0 72 130 0 59 13$"))) << tmux.screen();

    tmux.send_text("q");
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.screen();
    EXPECT_EQ(tmux.exit_status(), 0);
    EXPECT_TRUE(tmux.wait_for_text("AFTER-0")) << tmux.screen();
    expect_terminal_restored(tmux);
}

TEST_F(TerminalConsole, CtrlCEndsTheProgramAndRestoresTheTerminal)
{
    TmuxSession tmux(command(""));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_row(25, std::regex("^READY"))) << tmux.screen();
    tmux.send_key("C-c");
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.screen();
    EXPECT_EQ(tmux.exit_status(), 130);  // ended by SIGINT
    EXPECT_TRUE(tmux.wait_for_text("AFTER-130")) << tmux.screen();
    expect_terminal_restored(tmux);
}

TEST_F(TerminalConsole, SuspendShowsPlainOutputAndResumeRedrawsTheScreen)
{
    TmuxSession tmux(command(""));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_row(25, std::regex("^READY"))) << tmux.screen();

    tmux.send_text("s");
    ASSERT_TRUE(tmux.wait_for_text("PLAIN OUTPUT 0")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("HELLO"), std::string::npos) << tmux.screen();
    // A key that sends several bytes is one key here too.
    tmux.send_key("Up");
    tmux.send_text("k");
    ASSERT_TRUE(tmux.wait_for_row(5, std::regex("HELLO"))) << tmux.screen();
    EXPECT_TRUE(tmux.wait_for_row(10, std::regex("^KEYS: 27 107$"))) << tmux.screen();

    // exit() from anywhere in the program leaves the terminal as it was.
    tmux.send_text("x");
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.screen();
    EXPECT_EQ(tmux.exit_status(), 3);
    EXPECT_TRUE(tmux.wait_for_text("AFTER-3")) << tmux.screen();
    expect_terminal_restored(tmux);
}

struct SmallTerminal {
    int columns;
    int rows;
    const char* request;  // the window size the program asks the terminal for
};

class TooSmallTerminal : public TerminalConsole, public ::testing::WithParamInterface<SmallTerminal> {};

// A terminal smaller than 80x25 is first asked to grow. While it stays
// small, a message stands instead of the screen: whole at any width, with
// the size first, how to get 80x25 and how to quit. Keys typed meanwhile
// are dropped, so none of them acts unseen once the window has grown; then
// the screen comes back and keys count again.
TEST_P(TooSmallTerminal, AsksToGrowThenShowsAMessageAndDropsKeysUntilEnlarged)
{
    const SmallTerminal& size = GetParam();
    TmuxSession::Options small;
    small.columns = size.columns;
    small.rows = size.rows;
    small.output_log = dir_.file("output.log");
    TmuxSession tmux(command(""), small);
    ASSERT_TRUE(tmux.started());
    const std::string size_text = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    const std::string message = "This terminal is " + size_text +
                                "; this program needs 80x25. Make the window larger, or open a terminal of "
                                "that size (for example: xterm -geometry 80x25). Keys are ignored until "
                                "then; Ctrl-C quits.";
    // The message's lines, joined again where they were broken.
    auto shown_message = [](const std::vector<std::string>& rows) {
        std::string joined;
        for (const std::string& row : rows) {
            if (row.empty()) continue;
            if (!joined.empty()) joined += ' ';
            joined += row;
        }
        return joined;
    };
    ASSERT_TRUE(tmux.wait_until([&](const std::vector<std::string>& rows) { return shown_message(rows) == message; }))
        << tmux.screen();
    EXPECT_NE(read_file(small.output_log).find(size.request), std::string::npos) << "no request to grow";

    tmux.send_text("abq");
    tmux.send_key("Up");
    tmux.resize(80, 25);
    ASSERT_TRUE(tmux.wait_for_row(25, std::regex("^READY"))) << tmux.screen();
    EXPECT_EQ(tmux.row(5), std::string(9, ' ') + "HELLO");
    tmux.send_text("z");
    ASSERT_TRUE(tmux.wait_for_row(10, std::regex("^KEYS: "))) << tmux.screen();
    EXPECT_TRUE(tmux.wait_for_row(10, std::regex("^KEYS: 122$"))) << tmux.screen();
    tmux.send_text("q");
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.screen();
    EXPECT_EQ(tmux.exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TooSmallTerminal,
                         ::testing::Values(SmallTerminal{80, 24, "\033[8;25;80t"},
                                           SmallTerminal{40, 24, "\033[8;25;80t"},
                                           SmallTerminal{100, 20, "\033[8;25;100t"},
                                           SmallTerminal{12, 30, "\033[8;30;80t"}),
                         [](const auto& info) {
                             return std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
                         });

TEST_F(TerminalConsole, PlainKeyReadTakesOneKeyWithoutEcho)
{
    TmuxSession tmux(command("plain"));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_text("press a key")) << tmux.screen();
    tmux.send_text("z");
    ASSERT_TRUE(tmux.wait_for_text("GOT=122")) << tmux.screen();
    EXPECT_EQ(tmux.row(3), "GOT=122");  // no "z" echoed before it
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.screen();
    EXPECT_EQ(tmux.exit_status(), 0);
    EXPECT_NE(read_file(modes_file()).find(" icanon"), std::string::npos);
}

TEST_F(TerminalConsole, CtrlCDuringAPlainKeyReadRestoresTheTerminal)
{
    TmuxSession tmux(command("plain"));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_text("press a key")) << tmux.screen();
    tmux.send_key("C-c");
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.screen();
    EXPECT_EQ(tmux.exit_status(), 130);
    std::string modes = read_file(modes_file());
    EXPECT_TRUE(std::regex_search(modes, std::regex("(^|[ ;])icanon([ ;]|$)"))) << modes;
    EXPECT_TRUE(std::regex_search(modes, std::regex("(^|[ ;])echo([ ;]|$)"))) << modes;
}

}  // namespace
