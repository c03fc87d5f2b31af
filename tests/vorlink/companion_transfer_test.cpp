// SPDX-License-Identifier: GPL-3.0-or-later
// What vorlink sends the C64's receiver (the stream of a .prg), and how its
// line test judges each line pair from the C64's echoes; the line test on
// the test console against a test cable with one line held low.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"
#include "vorlink/companion_transfer.h"
#include "vorlink/menu.h"

namespace {

// "10 SYS2061" at $0801, then `code_bytes` bytes of program.
std::vector<uint8_t> basic_prg(int code_bytes, const char* sys = "2061")
{
    std::vector<uint8_t> prg = {0x01, 0x08, 0x0B, 0x08, 10, 0, 0x9E};
    for (const char* c = sys; *c; c++) prg.push_back(uint8_t(*c));
    prg.insert(prg.end(), {0, 0, 0});
    for (int i = 0; i < code_bytes; i++) prg.push_back(uint8_t(i * 7 + 1));
    return prg;
}

TEST(CompanionStream, HeaderPagesAndSum)
{
    const std::vector<uint8_t> prg = basic_prg(600);
    CompanionStream s;
    std::string error;
    ASSERT_TRUE(companion_stream(prg, s, error)) << error;
    EXPECT_EQ(s.load, 0x0801);
    EXPECT_EQ(s.start, 2061);
    EXPECT_EQ(s.pages, 3);  // 612 bytes after the load address
    ASSERT_EQ(s.bytes.size(), size_t(5 + 3 * 256 + 1));
    EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + 5),
              (std::vector<uint8_t>{0x01, 0x08, 3, 0x0D, 0x08}));
    EXPECT_TRUE(std::equal(prg.begin() + 2, prg.end(), s.bytes.begin() + 5));
    for (size_t i = 5 + prg.size() - 2; i + 1 < s.bytes.size(); i++) EXPECT_EQ(s.bytes[i], 0) << i;
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < s.bytes.size(); i++) sum = uint8_t(sum + s.bytes[i]);
    EXPECT_EQ(s.bytes.back(), sum);
}

TEST(CompanionStream, StartAddressAndLimits)
{
    struct Case {
        std::vector<uint8_t> prg;
        bool ok;
        int start;
    } cases[] = {
        {basic_prg(10, "49152"), true, 0x0801},        // SYS outside the program: its load address
        {{0x00, 0xC0, 0xEA}, false, 0},                // would overwrite the receiver
        {{0x00, 0x01, 0xEA}, false, 0},                // the stack
        {basic_prg(0x9800 - 12), false, 0},            // runs into $A000
        {basic_prg(0x9700 - 12), true, 2061},
        {{0x01}, false, 0},
    };
    for (const Case& c : cases) {
        CompanionStream s;
        std::string error;
        EXPECT_EQ(companion_stream(c.prg, s, error), c.ok) << c.prg.size();
        if (c.ok) EXPECT_EQ(s.start, c.start);
        else EXPECT_FALSE(error.empty());
    }
}

// The C64's answers to the PC's values 0..31 through a cable whose wires do
// `wiring` to the lines: the C64 echoes what arrives (nibble complemented);
// the PC then reads what comes back.
struct Cable {
    uint8_t (*to_c64)(uint8_t);
    uint8_t (*to_pc)(uint8_t);
};

void answers_through(const Cable& cable, uint8_t answers[32])
{
    for (int v = 0; v < 32; v++) answers[v] = cable.to_pc(uint8_t(cable.to_c64(uint8_t(v)) ^ 0x0F));
}

uint8_t straight(uint8_t v) { return v; }
uint8_t data2_low(uint8_t v) { return v & ~0x04; }
uint8_t back1_high(uint8_t v) { return v | 0x02; }
uint8_t data0_3_crossed(uint8_t v) { return uint8_t((v & 0x16) | (v & 1) << 3 | (v & 8) >> 3); }
uint8_t back4_low(uint8_t v) { return v & 0x0F; }

TEST(LineVerdicts, OnePairAtATime)
{
    struct Case {
        Cable cable;
        std::vector<std::string> verdicts;
    } cases[] = {
        {{straight, straight}, {"ok", "ok", "ok", "ok", "ok"}},
        {{data2_low, straight}, {"ok", "ok", "always 1", "ok", "later"}},
        {{straight, back1_high}, {"ok", "always 1", "ok", "ok", "later"}},
        {{data0_3_crossed, straight}, {"with line 3", "ok", "ok", "with line 0", "later"}},
        {{straight, back4_low}, {"ok", "ok", "ok", "ok", "always 0"}},
    };
    for (const Case& c : cases) {
        uint8_t answers[32];
        answers_through(c.cable, answers);
        EXPECT_EQ(line_verdicts(answers), c.verdicts);
    }
}

// vorlink --line-test against an echoing C64 whose data line 2 is held low
// on the way in during the first sweep and mended for the second: the table
// names the line's pins, its verdict stands in the verdict column, and each
// row is written whole, so nothing of the first verdict stays. No row runs
// past column 80.
TEST(LineTest, NamesTheStuckLineAndRewritesItsRowWhole)
{
    test_cable_reset();
    test_console_reset();
    int writes = 0;
    std::string first_pass_row, first_pass_toggle_row;
    test_cable_script(ScriptedPeer{[&](uint8_t written) {
                                       writes++;
                                       if (writes == 33) {
                                           first_pass_row = test_console_row(7);
                                           first_pass_toggle_row = test_console_row(9);
                                       }
                                       if (writes == 64) test_console_feed_keys("q");
                                       const uint8_t held = writes <= 32 ? uint8_t(~0x04) : uint8_t(0xFF);
                                       const uint8_t arrives = uint8_t(written & 0x1F & held);
                                       test_cable_set_status(uint8_t((arrives ^ 0x0F) << 3));
                                   },
                                   nullptr});
    char name[] = "vorlink", option[] = "--line-test";
    char* argv[] = {name, option, nullptr};
    EXPECT_EQ(vorlink_main(2, argv), 0);
    const std::string header = test_console_row(4);
    const size_t verdict_column = header.find("Verdict");
    ASSERT_NE(verdict_column, std::string::npos) << test_console_dump();
    EXPECT_EQ(header.rfind("Line  PC out   C64 in         C64 out        PC in", 0), 0u) << header;
    EXPECT_EQ(first_pass_row.rfind("  2   pin  4   port 2 pin 3   port 1 pin 3   pin 12", 0), 0u) << first_pass_row;
    EXPECT_EQ(first_pass_row.substr(verdict_column), "always 1" + std::string(80 - verdict_column - 8, ' '));
    EXPECT_EQ(first_pass_toggle_row.substr(verdict_column, 6), "later ") << "line 4 waits for lines 0-3";
    for (int row = 5; row <= 9; row++)
        EXPECT_EQ(test_console_row(row).substr(verdict_column), "ok" + std::string(80 - verdict_column - 2, ' '))
            << test_console_dump();
    // Every row ends by column 80: the next row starts with its own text.
    EXPECT_EQ(test_console_row(16).rfind("A line that is not ok: check both of its wires and its ground", 0), 0u)
        << test_console_dump();
    EXPECT_EQ(test_console_row(17).rfind("(PC pins 18-25, C64 pin 8 of both ports).", 0), 0u) << test_console_dump();
    EXPECT_EQ(test_cable_last_write(), 0xFF);
}

}  // namespace
