// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer tool's start-up and main menu on the test console, with the
// simulated C64 on a thread at the far end of the test cable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "c64sim/sample_disk.h"
#include "tests/support/far_end_thread.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"
#include "vorlink/menu.h"

namespace {

int run_vorlink(std::vector<std::string> args)
{
    args.insert(args.begin(), "vorlink");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return vorlink_main(int(args.size()), argv.data());
}

// Screens to check, one each time the program waits for a key, and the keys
// to answer with.
class KeyScript {
public:
    void then(std::function<void()> check, const std::string& keys) { steps_.push_back({std::move(check), keys}); }
    void install()
    {
        test_console_set_empty_read_hook([this] {
            if (steps_.empty()) return false;
            Step s = std::move(steps_.front());
            steps_.pop_front();
            s.check();
            test_console_feed_keys(s.keys);
            return true;
        });
    }
    bool done() const { return steps_.empty(); }

private:
    struct Step {
        std::function<void()> check;
        std::string keys;
    };
    std::deque<Step> steps_;
};

int count_lines(const std::vector<std::string>& lines, const std::string& text)
{
    return int(std::count(lines.begin(), lines.end(), text));
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
    }
};

void expect_menu(int retries)
{
    SCOPED_TRACE(test_console_dump());
    EXPECT_EQ(test_console_text(1, 1, 32), "The C64 <-> PC Vorlink program !");
    const struct {
        int row;
        std::string text;
    } lines[] = {
        {7, "  1 - Backup C64 disk to PC"},
        {8, "  2 - Restore C64 disk from PC"},
        {9, "  3 - Show C64 directory"},
        {10, "  4 - Show PC directory"},
        {11, "  5 - Show C64 directory from PC file"},
        {12, "  6 - Read retries on C64 (now " + std::to_string(retries) + ")"},
        {14, "  Q - Quit"},
        {15, "Pressing 'Q' during an option aborts."},
        {16, "Please enter your choice : "},
    };
    for (const auto& l : lines) EXPECT_EQ(test_console_text(5, l.row, int(l.text.size())), l.text) << "row " << l.row;
    EXPECT_NE(test_console_text(5, 5, 20), std::string(20, ' ')) << "a notice on row 5";
    EXPECT_TRUE(test_console_cursor_visible());
}

// The frame of the track map: tens of each track on row 2, units on row 3,
// sector numbers right-aligned in columns 1-2 of rows 4 to 24.
TEST_F(MenuTest, MenuStandsOverTheTrackMapFrame)
{
    FarEndThread far_end(sample_disk_image());
    KeyScript keys;
    keys.then(
        [] {
            expect_menu(1);
            for (int t = 1; t <= 35; t++) {
                EXPECT_EQ(test_console_code(t + 3, 2), '0' + t / 10) << "track " << t;
                EXPECT_EQ(test_console_code(t + 3, 3), '0' + t % 10) << "track " << t;
            }
            EXPECT_EQ(test_console_text(1, 4, 2), " 0");
            EXPECT_EQ(test_console_text(1, 13, 2), " 9");
            EXPECT_EQ(test_console_text(1, 24, 2), "20");
        },
        "q");
    keys.install();
    EXPECT_EQ(run_vorlink({}), 0);
    EXPECT_TRUE(keys.done());
    EXPECT_EQ(test_cable_last_write(), 0xFF);
}

// Key 6 sends 'T' and flips the count 1 -> 5 -> 1. The second command starts
// at once from the lines the first left high (0xFF), with no turnaround.
TEST_F(MenuTest, ReadRetriesToggleSendsTEachTime)
{
    TempDir dir;
    const std::string log = dir.file("log");
    {
        FarEndThread far_end(sample_disk_image(), "", 1, log);
        KeyScript keys;
        keys.then([] { expect_menu(1); }, "6");
        keys.then([] { expect_menu(5); }, "6");
        keys.then([] { expect_menu(1); }, "Q");
        keys.install();
        EXPECT_EQ(run_vorlink({}), 0);
        EXPECT_TRUE(keys.done());
    }
    const auto lines = read_log_lines(log);
    EXPECT_EQ(count_lines(lines, "pc>c64 1 54 accepted"), 2);
    EXPECT_EQ(count_lines(lines, "pc>c64 1 54 rejected"), 0);

    // From the first command on (a slow start may take more than one sweep).
    const auto writes = test_cable_writes();
    const std::vector<uint8_t> toggle = {0x05, 0x14, 0x05, 0x14, 0x08, 0x00, 0x1F, 0x0F};
    const auto first = std::search(writes.begin(), writes.end(), toggle.begin(), toggle.end());
    ASSERT_NE(first, writes.end());
    std::vector<uint8_t> after_sync(first, writes.end());
    std::vector<uint8_t> expected = toggle;
    expected.push_back(0xFF);  // the copy's destructor
    expected.insert(expected.end(), toggle.begin(), toggle.end());
    expected.push_back(0xFF);
    expected.push_back(0xFF);  // abort, then the destructor of main's connection
    expected.push_back(0xFF);
    EXPECT_EQ(after_sync, expected);
}

// Key 4 lists the PC's directory on the full screen, like every other key,
// a page of 24 rows at a time with the status line saying when it waits;
// names beyond ASCII show as the PC's characters. Nothing goes over the
// cable, and the plain terminal is never used, so nothing of the listing
// stays above the shell's prompt after the program.
TEST_F(MenuTest, PcDirectoryIsListedOnTheScreenAPageAtATime)
{
    TempDir listed;
    for (int i = 0; i < 30; i++) write_file(listed.file("FILE" + std::to_string(10 + i)), "x");
    write_file(listed.file("K\xc3\xa4se"), "x");  // Käse
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(listed.path().c_str()), 0);
    FarEndThread far_end(sample_disk_image());
    size_t writes_before = 0;
    KeyScript keys;
    keys.then([&] { writes_before = test_cable_writes().size(); }, "4");
    keys.then(
        [&] {
            EXPECT_EQ(test_console_row(1).rfind(" Directory of " + listed.path(), 0), 0u) << test_console_dump();
            EXPECT_NE(test_console_row(3).find("FILE10"), std::string::npos) << test_console_dump();
            EXPECT_NE(test_console_row(24).find("FILE31"), std::string::npos) << test_console_dump();
            EXPECT_EQ(test_console_text(1, 25, 30), "More files follow: press a key");
        },
        "x");
    keys.then(
        [&] {
            EXPECT_NE(test_console_row(1).find("FILE32"), std::string::npos) << test_console_dump();
            EXPECT_NE(test_console_row(9).find("K\x84se"), std::string::npos) << test_console_dump();
            EXPECT_NE(test_console_row(10).find("31 file(s)"), std::string::npos) << test_console_dump();
            EXPECT_EQ(test_console_text(1, 25, 27), "End of listing: press a key");
        },
        "x");
    keys.then([] { expect_menu(1); }, "q");
    keys.install();
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_vorlink({}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(keys.done());
    EXPECT_EQ(test_console_suspend_count(), 0);
    EXPECT_EQ(test_cable_writes().size(), writes_before + 2) << "only the closing 0xFF bytes";
    ASSERT_EQ(chdir(saved), 0);
}

struct PortCase {
    const char* name;
    std::vector<std::string> args;
    unsigned ports;  // LPT ports present, bit n-1 for LPTn
    std::string message;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

// What follows the message when the PC has no such parallel port device:
// ways to get one (only for a port number vorlink knows).
std::string no_device_hint(int parport)
{
    return "This PC shows no parallel port device /dev/parport" + std::to_string(parport) +
           ". What to try:\n"
           "- load the kernel's parallel port driver: sudo modprobe ppdev\n"
           "- a PC without a parallel port: fit a PCI or PCIe parallel port card\n"
           "- a USB printer adapter gives no parallel port that vorlink can use\n";
}

class PortChoiceTest : public MenuTest, public ::testing::WithParamInterface<PortCase> {};

// Without a port the message goes to standard output and the program ends
// with status 1, leaving the screen and the port alone.
TEST_P(PortChoiceTest, NoPortFound)
{
    const PortCase& c = GetParam();
    test_cable_set_ports(c.ports);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_vorlink(c.args), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(test_console_present_count(), 0);
    EXPECT_TRUE(test_cable_writes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, PortChoiceTest,
    ::testing::Values(PortCase{"NoLpt1", {}, 0x0, "No LPT1 port found!\n" + no_device_hint(0)},
                      PortCase{"OnlyLpt2", {"extra"}, 0x2, "No LPT1 port found!\n" + no_device_hint(0)},
                      PortCase{"Lpt5", {"lpt5"}, 0xF, "No LPT5 port found!\n"},
                      PortCase{"Lptx", {"lptx"}, 0xF, "No LPTx port found!\n"},
                      PortCase{"LptAlone", {"lpt"}, 0xF, std::string("No LPT\0 port found!\n", 20)},
                      PortCase{"LastOneCounts", {"lpt2", "LPT3"}, 0x2, "No LPT3 port found!\n" + no_device_hint(2)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, UpperCaseArgumentSelectsLpt2)
{
    test_cable_set_ports(0x2);
    FarEndThread far_end(sample_disk_image());
    KeyScript keys;
    keys.then([] { expect_menu(1); }, "q");
    keys.install();
    EXPECT_EQ(run_vorlink({"LPT2"}), 0);
    EXPECT_TRUE(keys.done());
}

}  // namespace

namespace {

// Once the input has ended no key will ever come: the menu ends the program
// instead of drawing itself again for ever.
TEST_F(MenuTest, EndOfInputAtTheMenuQuits)
{
    FarEndThread far_end(sample_disk_image());
    KeyScript keys;
    keys.then(
        [] {
            expect_menu(1);
            test_console_feed_end_of_input();
        },
        "");
    keys.install();
    EXPECT_EQ(run_vorlink({}), 0);
    EXPECT_EQ(test_cable_last_write(), 0xFF);
}

// Page Down (0, then 81, the code of 'Q') at the menu is no choice: the
// menu stays and the program runs on until a real q.
TEST_F(MenuTest, ExtendedKeyAtTheMenuIsNoChoice)
{
    FarEndThread far_end(sample_disk_image());
    KeyScript keys;
    keys.then([] { test_console_feed_extended(81); }, "");
    keys.then([] { expect_menu(1); }, "q");
    keys.install();
    EXPECT_EQ(run_vorlink({}), 0);
    EXPECT_TRUE(keys.done());
}

}  // namespace
