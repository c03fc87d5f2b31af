// SPDX-License-Identifier: GPL-3.0-or-later
// The line test: the PC writes every value of its five lines, the C64's
// echo mode answers each with the nibble complemented, and each line pair
// (PC to C64 and back) is judged on its own.
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/delay.h"
#include "platform/port.h"
#include "vorlink/companion_transfer.h"

namespace {

constexpr int kValues = 32;
constexpr int kLines = 5;
constexpr int kToggleLine = 4;
constexpr uint8_t kEchoFlip = 0x0F;
constexpr uint8_t kAllHigh = 0xFF;
constexpr int kFirstRow = 5;

// Pins of each line pair: the PC's data and status pins on the DB-25, the
// joystick pin on the C64's control ports (port 2 in, port 1 out).
constexpr int kDataPin[kLines] = {2, 3, 4, 5, 6};
constexpr int kJoystickPin[kLines] = {1, 2, 3, 4, 6};
constexpr int kStatusPin[kLines] = {15, 13, 12, 10, 11};

int bit(int value, int line) { return (value >> line) & 1; }

// What the echo should show on `line` for the PC's value v.
int expected(int v, int line) { return bit(v ^ kEchoFlip, line); }

// A verdict over the values [first, last) for one line, in a word or two.
std::string judge(const uint8_t answers[kValues], int line, int first, int last)
{
    bool follows = true, constant = true;
    for (int v = first; v < last; v++) {
        if (bit(answers[v], line) != expected(v, line)) follows = false;
        if (bit(answers[v], line) != bit(answers[first], line)) constant = false;
    }
    if (follows) return "ok";
    if (constant) return "always " + std::to_string(bit(answers[first], line));
    for (int other = 0; other < kLines; other++) {
        if (other == line) continue;
        bool joined = true;
        for (int v = first; v < last; v++)
            if (bit(answers[v], line) != expected(v, other)) joined = false;
        if (joined) return "with line " + std::to_string(other);
    }
    return "wrong";
}

// The screen, top to bottom: the title, the table of the line pairs with
// their pins and a verdict column, then what the verdicts mean. Every row
// fits in 80 columns.
const char* const kTitle[] = {
    "Line test: each line from the PC to the C64 and back. Press 'q' to quit.",
    "The receiver or vorlink64 must be running on the C64 and waiting for the PC.",
};
constexpr int kHeaderRow = 4;
// The table's columns: the line, the PC's data pin on the DB-25, the pin of
// control port 2 it reaches, the pin of control port 1 that echoes it, the
// PC's status pin that reads the echo, and the verdict.
const char kRowFormat[] = "%-6s%-9s%-15s%-15s%-9s%s";
const char* const kLegend[] = {
    "PC pins are those of the DB-25, C64 pins those of its control ports.",
    "ok: the line follows the PC.   always 0, always 1: it never changes.",
    "with line N: it moves with line N (two wires crossed).   wrong: none of these.",
    "later: line 4 is judged once lines 0 to 3 are ok.",
    "",
    "A line that is not ok: check both of its wires and its ground",
    "(PC pins 18-25, C64 pin 8 of both ports).",
};

// Writes `text` as the whole of `row`, blanks to column 80, so that nothing
// of an earlier, longer text stays.
void write_row(int row, const char* text)
{
    char line[kConsoleColumns + 1];
    std::snprintf(line, sizeof line, "%-*.*s", kConsoleColumns, kConsoleColumns, text);
    con_gotoxy(1, row);
    con_puts(line);
}

void draw_frame()
{
    con_clrscr();
    for (int i = 0; i < 2; i++) write_row(1 + i, kTitle[i]);
    char header[kConsoleColumns + 1];
    std::snprintf(header, sizeof header, kRowFormat, "Line", "PC out", "C64 in", "C64 out", "PC in", "Verdict");
    write_row(kHeaderRow, header);
    for (int i = 0; i < int(sizeof kLegend / sizeof kLegend[0]); i++) write_row(kFirstRow + kLines + 1 + i, kLegend[i]);
}

void draw_line_row(int line, const std::string& verdict)
{
    char number[8], data[16], c64_in[24], c64_out[24], status[16];
    std::snprintf(number, sizeof number, "  %d", line);
    std::snprintf(data, sizeof data, "pin %2d", kDataPin[line]);
    std::snprintf(c64_in, sizeof c64_in, "port 2 pin %d", kJoystickPin[line]);
    std::snprintf(c64_out, sizeof c64_out, "port 1 pin %d", kJoystickPin[line]);
    std::snprintf(status, sizeof status, "pin %2d", kStatusPin[line]);
    char row[2 * kConsoleColumns];  // write_row keeps 80 of it
    std::snprintf(row, sizeof row, kRowFormat, number, data, c64_in, c64_out, status, verdict.c_str());
    write_row(kFirstRow + line, row);
}

}  // namespace

std::vector<std::string> line_verdicts(const uint8_t answers[kValues])
{
    std::vector<std::string> verdicts;
    bool nibble_lines_follow = true;
    // Lines 0-3 from the values 0-15: the C64 echoes those whatever came before.
    for (int line = 0; line < kToggleLine; line++) {
        verdicts.push_back(judge(answers, line, 0, kValues / 2));
        if (verdicts.back() != "ok") nibble_lines_follow = false;
    }
    // The toggle line needs 16-31 too, which the C64 echoes as a sweep only
    // when the other lines arrive right.
    if (nibble_lines_follow) verdicts.push_back(judge(answers, kToggleLine, 0, kValues));
    else {
        std::string low = judge(answers, kToggleLine, 0, kValues / 2);
        verdicts.push_back(low == "ok" ? "later" : low);
    }
    return verdicts;
}

int line_test(int port)
{
    con_hidecursor();
    draw_frame();
    for (;;) {
        uint8_t answers[kValues];
        for (int v = 0; v < kValues; v++) {
            port_write(port, uint8_t(v));
            delay_ms(1);
            answers[v] = uint8_t(port_read(port + 1) >> 3);
        }
        const std::vector<std::string> verdicts = line_verdicts(answers);
        for (int line = 0; line < kLines; line++) draw_line_row(line, verdicts[line]);
        if (con_kbhit()) {
            const int key = con_getkey();
            if (key == 'q' || key == 'Q' || key < 0) break;
        }
    }
    port_write(port, kAllHigh);
    return 0;
}
