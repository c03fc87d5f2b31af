// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink's start-up and main menu in a real 80x25 terminal against c64sim:
// the waiting screen, synchronisation, the menu over the track map frame,
// the read-retries toggle, quitting, and the ways it finds no port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit_version.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/run_program.h"

namespace {

int count_lines(const std::vector<std::string>& lines, const std::string& text)
{
    return int(std::count(lines.begin(), lines.end(), text));
}

#define ASSERT_READY(session) ASSERT_TRUE((session).ready()) << (session).problem()

TEST(VorlinkMenuEndToEnd, SynchronisesShowsTheMenuTogglesRetriesAndQuits)
{
    VorlinkSession vorlink;
    ASSERT_READY(vorlink);
    TmuxSession& screen = vorlink.terminal();
    EXPECT_EQ(screen.row(1), "The C64 <-> PC Vorlink program !");
    EXPECT_EQ(screen.row(2), "   00000000011111111112222222222333333");
    EXPECT_EQ(screen.row(3), "   12345678901234567890123456789012345");
    EXPECT_EQ(screen.row(4), " 0");
    EXPECT_EQ(screen.row(7), " 3    1 - Backup C64 disk to PC");
    EXPECT_EQ(screen.row(12), " 8    6 - Read retries on C64 (now 1)");
    EXPECT_EQ(screen.row(16), "12  Please enter your choice :");
    EXPECT_EQ(screen.row(24), "20");

    screen.send_text("6");
    EXPECT_TRUE(screen.wait_for_text("Read retries on C64 (now 5)")) << screen.screen();
    screen.send_text("6");
    EXPECT_TRUE(screen.wait_for_text("Read retries on C64 (now 1)")) << screen.screen();
    // The C64's end set one attempt at its start, and again now.
    EXPECT_TRUE(vorlink.wait_for_log_count("read retries now 1", 2));

    screen.send_text("Q");
    ASSERT_TRUE(screen.wait_for_exit(10000)) << screen.screen();
    EXPECT_EQ(screen.exit_status(), 0);
    ASSERT_TRUE(vorlink.stop_c64sim());
    const auto log = vorlink.log_lines();
    EXPECT_GE(count_lines(log, "sync"), 1);
    EXPECT_EQ(count_lines(log, "pc>c64 1 54 accepted"), 2);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "end data=ff");
}

// A C64 that never answers: the waiting screen and the sweep counter stay
// until q, which ends vorlink with status 254 and all lines high.
TEST(VorlinkMenuEndToEnd, WaitsForTheC64UntilQ)
{
    C64SimSetup setup;
    setup.faults = "silent";
    setup.expect_menu = false;
    VorlinkSession vorlink(setup);
    ASSERT_READY(vorlink);
    TmuxSession& screen = vorlink.terminal();
    ASSERT_TRUE(screen.wait_for_text("Waiting for connection...")) << screen.screen();
    EXPECT_EQ(screen.row(3), "Waiting for connection...");
    EXPECT_EQ(screen.row(4), "Press 'q' to quit");
    EXPECT_TRUE(screen.wait_for_row(1, std::regex("![0-9a-f]{2}!"))) << screen.screen();
    screen.send_text("x");
    screen.send_text("q");
    ASSERT_TRUE(screen.wait_for_exit(10000)) << screen.screen();
    EXPECT_EQ(screen.exit_status(), 254);
    ASSERT_TRUE(vorlink.stop_c64sim());
    const auto log = vorlink.log_lines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "end data=ff");
}

// Ctrl-C gets the user out at any time, with the terminal given back.
TEST(VorlinkMenuEndToEnd, CtrlCEndsTheProgram)
{
    VorlinkSession vorlink;
    ASSERT_READY(vorlink);
    vorlink.terminal().send_key("C-c");
    ASSERT_TRUE(vorlink.terminal().wait_for_exit(10000)) << vorlink.terminal().screen();
    EXPECT_EQ(vorlink.terminal().exit_status(), 128 + 2);
}

struct NoPortCase {
    const char* name;
    std::vector<std::string> args;
    const char* cable;  // VORLINK_CABLE, or nullptr for none
    std::string expected_end;
};

void PrintTo(const NoPortCase& c, std::ostream* os) { *os << c.name; }

class VorlinkNoPort : public ::testing::TestWithParam<NoPortCase> {};

// Without a port vorlink says so on standard output and ends with status 1.
TEST_P(VorlinkNoPort, SaysSoAndEnds)
{
    const NoPortCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("not-a-cable"), "hello");
    if (c.cable) setenv("VORLINK_CABLE", dir.file(c.cable).c_str(), 1);
    else unsetenv("VORLINK_CABLE");
    std::vector<std::string> argv = {kit_program("vorlink")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProgramResult r = run_program(argv, dir.path());
    unsetenv("VORLINK_CABLE");
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.out.size(), c.expected_end.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.expected_end.size()), c.expected_end) << r.out;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << "the screen is not touched";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VorlinkNoPort,
    ::testing::Values(NoPortCase{"Lpt5", {"lpt5"}, "not-a-cable", "No LPT5 port found!\n"},
                      NoPortCase{"NotACable", {}, "not-a-cable", "is not a cable: it has the wrong size\nNo LPT1 port found!\n"},
                      NoPortCase{"MissingCable", {"LPT2"}, "missing", "No such file or directory\nNo LPT2 port found!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// With neither a cable nor a parallel port device, LPT1 is not found, and
// vorlink says what may give the PC one.
TEST(VorlinkNoPortDevice, NoCableAndNoDevice)
{
    if (file_exists("/dev/parport0")) GTEST_SKIP() << "this machine has a parallel port";
    unsetenv("VORLINK_CABLE");
    const ProgramResult r = run_program({kit_program("vorlink")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No LPT1 port found!\n"
                     "This PC shows no parallel port device /dev/parport0. What to try:\n"
                     "- load the kernel's parallel port driver: sudo modprobe ppdev\n"
                     "- a PC without a parallel port: fit a PCI or PCIe parallel port card\n"
                     "- a USB printer adapter gives no parallel port that vorlink can use\n");
}

// --help / -h and --version answer on standard output with status 0 before
// any port is looked for; other arguments beside them change nothing.
TEST(VorlinkInformationOptions, PrintAndEndWithStatus0)
{
    unsetenv("VORLINK_CABLE");
    const struct {
        std::vector<std::string> args;
        bool usage;
    } cases[] = {
        {{"--help"}, true},
        {{"lpt2", "-h"}, true},
        {{"--version", "extra"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kit_program("vorlink")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult r = run_program(argv);
        SCOPED_TRACE(c.args[0] + "\n" + r.out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find('\033'), std::string::npos) << "the screen is not touched";
        if (!c.usage) {
            EXPECT_EQ(r.out, std::string("vorlink ") + KIT_VERSION + "\n");
            continue;
        }
        EXPECT_EQ(r.out.rfind("Usage: vorlink [lptN]", 0), 0u);
        // Every option the program takes, and the rest of what it knows.
        for (const char* part : {"lptN", "--send-companion", "--line-test", "--help", "-h", "--version",
                                 "/dev/parport(N-1)", "VORLINK_CABLE", "VORLINK_STALL_SECONDS", "1  back up",
                                 "6  toggle", "Q  quit"})
            EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
}

}  // namespace
