// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen.h"

#include <cstring>

namespace {

constexpr ScreenCell kBlank{' ', false};

int clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

// Keeps the cursor on the grid whatever a caller stored in it, so that no
// write can land outside the cells.
void clamp_cursor(Screen& s)
{
    s.col = clamp(s.col, 1, kConsoleColumns);
    s.row = clamp(s.row, 1, kConsoleRows);
}

void blank_row(ScreenCell* row, int from_col)
{
    for (int c = from_col; c <= kConsoleColumns; c++) row[c - 1] = kBlank;
}

void scroll_up(Screen& s)
{
    std::memmove(s.cells[0], s.cells[1], sizeof(s.cells[0]) * (kConsoleRows - 1));
    blank_row(s.cells[kConsoleRows - 1], 1);
}

}  // namespace

Screen& console_screen()
{
    static Screen screen = [] {
        Screen s;
        screen_reset(s);
        return s;
    }();
    return screen;
}

void screen_reset(Screen& s)
{
    screen_clear(s);
    s.high = false;
    s.cursor_visible = true;
}

void screen_clear(Screen& s)
{
    for (auto& row : s.cells) blank_row(row, 1);
    s.col = 1;
    s.row = 1;
}

void screen_move_cursor(Screen& s, int col, int row)
{
    s.col = col;
    s.row = row;
    clamp_cursor(s);
}

void screen_clear_to_eol(Screen& s)
{
    clamp_cursor(s);
    blank_row(s.cells[s.row - 1], s.col);
}

void screen_line_feed(Screen& s)
{
    clamp_cursor(s);
    if (s.row == kConsoleRows) {
        scroll_up(s);
    } else {
        s.row++;
    }
}

void screen_put_raw(Screen& s, uint8_t code)
{
    clamp_cursor(s);
    s.cells[s.row - 1][s.col - 1] = ScreenCell{code, s.high};
    if (s.col == kConsoleColumns) {
        s.col = 1;
        screen_line_feed(s);
    } else {
        s.col++;
    }
}

void screen_write_char(Screen& s, uint8_t c)
{
    if (c == '\r') {
        s.col = 1;
        clamp_cursor(s);
    } else if (c == '\n') {
        screen_line_feed(s);
    } else {
        screen_put_raw(s, c);
    }
}

void screen_write(Screen& s, const char* text)
{
    for (const char* p = text; *p; p++) screen_write_char(s, uint8_t(*p));
}
