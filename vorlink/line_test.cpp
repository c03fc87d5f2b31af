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

// A verdict over the values [first, last) for one line.
std::string judge(const uint8_t answers[kValues], int line, int first, int last)
{
    bool follows = true, constant = true;
    for (int v = first; v < last; v++) {
        if (bit(answers[v], line) != expected(v, line)) follows = false;
        if (bit(answers[v], line) != bit(answers[first], line)) constant = false;
    }
    if (follows) return "follows";
    if (constant) return "does not follow: always reads " + std::to_string(bit(answers[first], line));
    for (int other = 0; other < kLines; other++) {
        if (other == line) continue;
        bool joined = true;
        for (int v = first; v < last; v++)
            if (bit(answers[v], line) != expected(v, other)) joined = false;
        if (joined) return "does not follow: it moves with line " + std::to_string(other);
    }
    return "does not follow";
}

}  // namespace

std::vector<std::string> line_verdicts(const uint8_t answers[kValues])
{
    std::vector<std::string> verdicts;
    bool nibble_lines_follow = true;
    // Lines 0-3 from the values 0-15: the C64 echoes those whatever came before.
    for (int line = 0; line < kToggleLine; line++) {
        verdicts.push_back(judge(answers, line, 0, kValues / 2));
        if (verdicts.back() != "follows") nibble_lines_follow = false;
    }
    // The toggle line needs 16-31 too, which the C64 echoes as a sweep only
    // when the other lines arrive right.
    if (nibble_lines_follow) verdicts.push_back(judge(answers, kToggleLine, 0, kValues));
    else {
        std::string low = judge(answers, kToggleLine, 0, kValues / 2);
        verdicts.push_back(low == "follows" ? "not judged yet: mend lines 0-3 first" : low);
    }
    return verdicts;
}

int line_test(int port)
{
    con_hidecursor();
    con_clrscr();
    con_gotoxy(1, 1);
    con_puts("Line test: each line from the PC to the C64 and back. Press 'q' to quit.\r\n");
    con_puts("The receiver or vorlink64 must be running on the C64 and waiting for the PC.\r\n");
    for (;;) {
        uint8_t answers[kValues];
        for (int v = 0; v < kValues; v++) {
            port_write(port, uint8_t(v));
            delay_ms(1);
            answers[v] = uint8_t(port_read(port + 1) >> 3);
        }
        const std::vector<std::string> verdicts = line_verdicts(answers);
        for (int line = 0; line < kLines; line++) {
            con_gotoxy(1, kFirstRow + line);
            con_clreol();
            con_printf("Line %d: PC pin %2d -> port 2 pin %d ... port 1 pin %d -> PC pin %2d: %s", line,
                       kDataPin[line], kJoystickPin[line], kJoystickPin[line], kStatusPin[line],
                       verdicts[line].c_str());
        }
        con_gotoxy(1, kFirstRow + kLines + 1);
        con_puts("A line that does not follow: check both of its wires and its ground (PC pins 18-25,");
        con_gotoxy(1, kFirstRow + kLines + 2);
        con_puts("C64 pin 8 of both ports).");
        if (con_kbhit()) {
            const int key = con_getkey();
            if (key == 'q' || key == 'Q' || key < 0) break;
        }
    }
    port_write(port, kAllHigh);
    return 0;
}
