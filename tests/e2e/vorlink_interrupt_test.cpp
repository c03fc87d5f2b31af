// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink in a real terminal when its run is cut short or odd keys come:
// Ctrl-C, SIGTERM and a closed terminal during a backup leave neither a
// half-written file nor a temporary one, and keep the pair being replaced;
// Page Down, Page Up and Insert (whose scan codes are those of Q, I and R)
// act as no letter at the menu, the disk prompt and the write error
// question.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "image/d64_builder.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/e2e_steps.h"

namespace {

constexpr int kOperationTimeoutMs = 60000;


std::string as_string(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string listing(const VorlinkSession& s)
{
    return run_program({"/bin/ls", "-A"}, s.dir().path()).out;
}

bool process_gone(int pid, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (kill(pid, 0) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool log_has(const VorlinkSession& s, const std::string& text)
{
    for (const std::string& line : s.log_lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

struct InterruptCase {
    const char* label;
    int signal;  // 0: Ctrl-C typed; SIGHUP: the terminal is closed
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.label; }

class Interrupted : public ::testing::TestWithParam<InterruptCase> {};

// While the new image is being written under a temporary name, the run is
// ended from outside: the temporary files go, and the old pair is left
// exactly as it was.
TEST_P(Interrupted, BackupLeavesTheOldPairAndNoOtherFile)
{
    const InterruptCase& c = GetParam();
    VorlinkSession s(C64SimSetup{D64Builder("NEW DISK", "ND").image(), "", 1, 5});
    REQUIRE_SESSION(s);
    write_file(s.file("GAMES.D64"), "old image");
    write_file(s.file("GAMES.Q64"), "old companion");
    const int pid = s.terminal().command_pid();
    ASSERT_GT(pid, 0);
    s.terminal().send_text("1");
    ASSERT_TRUE(s.terminal().wait_for_text("Enter PC filename :")) << s.terminal().screen();
    s.terminal().send_text("games");
    s.terminal().send_key("Enter");
    ASSERT_TRUE(s.terminal().wait_for_text("Filename exists. Overwrite y/n ?")) << s.terminal().screen();
    s.terminal().send_text("y");
    ASSERT_TRUE(s.wait_for_log("t=3 ", kOperationTimeoutMs));
    EXPECT_TRUE(std::regex_search(listing(s), std::regex(R"(GAMES\.D64\..*\.part)"))) << listing(s);

    if (c.signal == 0) s.terminal().send_key("C-c");
    else if (c.signal == SIGHUP) s.terminal().hang_up();
    else kill(pid, c.signal);
    ASSERT_TRUE(process_gone(pid, 10000));
    if (c.signal != SIGHUP) {
        ASSERT_TRUE(s.terminal().wait_for_exit(10000));
        EXPECT_EQ(s.terminal().exit_status(), 128 + (c.signal ? c.signal : SIGINT));
        // The terminal is given back: the full screen is gone.
        EXPECT_EQ(s.terminal().screen().find("Vorlink program"), std::string::npos) << s.terminal().screen();
    }
    EXPECT_EQ(run_program({"/bin/sh", "-c", "ls -A | grep -i games"}, s.dir().path()).out, "GAMES.D64\nGAMES.Q64\n");
    EXPECT_EQ(read_file(s.file("GAMES.D64")), "old image");
    EXPECT_EQ(read_file(s.file("GAMES.Q64")), "old companion");
}

INSTANTIATE_TEST_SUITE_P(Ways, Interrupted,
                         ::testing::Values(InterruptCase{"CtrlC", 0}, InterruptCase{"Sigterm", SIGTERM},
                                           InterruptCase{"TerminalClosed", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.label); });

// The cable file is cut short under both ends while a backup comes in:
// neither crashes. vorlink gives the terminal back, says what happened and
// ends with status 1, leaving no file of the backup; c64sim says so too,
// ends with status 1 and removes its cable.
TEST(CableCutShort, BothEndsReportItAndLeaveNoFile)
{
    VorlinkSession s(C64SimSetup{D64Builder("NEW DISK", "ND").image(), "", 1, 5});
    REQUIRE_SESSION(s);
    s.terminal().send_text("1");
    answer_file_prompt(s, "GAMES");
    ASSERT_TRUE(s.wait_for_log("t=3 ", kOperationTimeoutMs));
    ASSERT_TRUE(std::regex_search(listing(s), std::regex(R"(GAMES\.D64\..*\.part)"))) << listing(s);

    ASSERT_EQ(truncate(s.cable_path().c_str(), 0), 0);
    ASSERT_TRUE(s.terminal().wait_for_exit(10000)) << s.terminal().screen();
    EXPECT_EQ(s.terminal().exit_status(), 1);
    EXPECT_TRUE(s.terminal().wait_for_text("was cut short while in use")) << s.terminal().screen();
    EXPECT_EQ(s.terminal().screen().find("Vorlink program"), std::string::npos) << s.terminal().screen();
    EXPECT_EQ(s.wait_for_c64sim_exit(), 1) << s.c64sim_output();
    EXPECT_NE(s.c64sim_output().find("was cut short while in use; stopped"), std::string::npos) << s.c64sim_output();
    EXPECT_EQ(run_program({"/bin/sh", "-c", "ls -A | grep -i games"}, s.dir().path()).out, "") << listing(s);
    EXPECT_EQ(access(s.cable_path().c_str(), F_OK), -1) << listing(s);
}

// A moment in which a key that was taken for a letter would have acted.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

// Page Down at the menu and the disk prompt, and Insert and Page Up at the
// write error question, change nothing; the letters still work after them.
TEST(ExtendedKeys, ActAsNoLetter)
{
    VorlinkSession s(C64SimSetup{D64Builder("BLANK", "BL").image(), "write-error=3"});
    REQUIRE_SESSION(s);
    write_file(s.file("IMAGE.D64"), as_string(D64Builder("IMAGE", "IM").image()));
    TmuxSession& t = s.terminal();
    t.send_key("NPage");
    settle();
    ASSERT_FALSE(t.has_ended());
    ASSERT_TRUE(s.wait_for_menu()) << t.screen();

    t.send_text("2");
    ASSERT_TRUE(t.wait_for_text("Enter PC filename :")) << t.screen();
    t.send_text("IMAGE");
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for_text("Insert Destination disk in the C64 drive (Space)")) << t.screen();
    t.send_key("NPage");
    settle();
    EXPECT_TRUE(t.wait_for_text("Insert Destination disk in the C64 drive (Space)", 100)) << t.screen();
    EXPECT_FALSE(log_has(s, "pc>c64"));
    t.send_text(" ");

    ASSERT_TRUE(t.wait_for_row(1, std::regex("^Error writing track 3\\. Retry,Ignore or Quit \\?"),
                               kOperationTimeoutMs))
        << t.screen();
    t.send_key("IC");
    t.send_key("PPage");
    settle();
    EXPECT_FALSE(log_has(s, "pc>c64 1 52"));
    EXPECT_FALSE(log_has(s, "pc>c64 1 49"));
    EXPECT_TRUE(t.wait_for_row(1, std::regex("^Error writing track 3"), 100)) << t.screen();
    t.send_text("i");
    ASSERT_TRUE(t.wait_for_row(25, std::regex(R"(^Restore IMAGE: track 3 unwritten \[any key\])"),
                               kOperationTimeoutMs))
        << t.screen();
    t.send_key("NPage");
    ASSERT_TRUE(s.wait_for_menu()) << t.screen();
    settle();
    ASSERT_FALSE(t.has_ended()) << "the second half of Page Down reached the menu";
    t.send_text("q");
    ASSERT_TRUE(t.wait_for_exit(10000)) << t.screen();
    EXPECT_EQ(t.exit_status(), 0);
    EXPECT_TRUE(log_has(s, "track 3 ignored"));
}

}  // namespace
