// SPDX-License-Identifier: GPL-3.0-or-later
// The plain-terminal helpers when no terminal is there: nothing is written
// to a redirected output, and keys come byte by byte from any input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/terminal_io.h"

namespace {

// Puts a pipe holding `bytes` (and then the end of input) on standard input
// for the life of the object.
class PipedStdin {
public:
    explicit PipedStdin(const std::string& bytes)
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fds[1]);
        saved_ = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }
    ~PipedStdin()
    {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

TEST(TerminalIo, RedirectedOutputGetsNoClearingSequence)
{
    testing::internal::CaptureStdout();
    bool terminal = stdout_is_terminal();
    terminal_clear_screen();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(terminal);
    EXPECT_EQ(out, "");
}

TEST(TerminalIo, KeysFromOtherInputAreItsBytesThenTheEnd)
{
    PipedStdin input("a\xE9\n");
    terminal_flush_input();  // only a terminal's typed-ahead keys are thrown away
    EXPECT_EQ(terminal_read_key(), 'a');
    EXPECT_EQ(terminal_read_key(), 0xE9);
    EXPECT_EQ(terminal_read_key(), '\n');
    EXPECT_EQ(terminal_read_key(), -1);
    EXPECT_EQ(terminal_read_key(), -1);
}

}  // namespace
