// SPDX-License-Identifier: GPL-3.0-or-later
// The 80x25 text screen as memory: one code page 437 byte and an intensity
// per cell, a cursor and its visibility. The console functions write here and
// the backend shows it, so the terminal and the test console behave alike.
#pragma once

#include <cstdint>

#include "platform/console.h"

struct ScreenCell {
    uint8_t code;  // code page 437 character
    bool high;     // high intensity
};

struct Screen {
    ScreenCell cells[kConsoleRows][kConsoleColumns];
    int col;             // cursor column, 1..80
    int row;             // cursor row, 1..25
    bool high;           // intensity of text written next
    bool cursor_visible;
};

// The one screen of the program.
Screen& console_screen();

// Blank cells, cursor at (1, 1), normal intensity, cursor shown.
void screen_reset(Screen& s);
void screen_clear(Screen& s);                 // blank cells, cursor to (1, 1)
// Cursor to (col, row); positions off the screen are pulled to its edge.
void screen_move_cursor(Screen& s, int col, int row);
// Blanks the cursor's row from the cursor to column 80; the cursor stays.
void screen_clear_to_eol(Screen& s);
// One glyph at the cursor, then advance; past column 80 to column 1 of the
// next row.
void screen_put_raw(Screen& s, uint8_t code);
// One byte with the '\r' / '\n' rules; every other byte is a glyph.
void screen_write_char(Screen& s, uint8_t c);
void screen_write(Screen& s, const char* text); // screen_write_char for each byte
void screen_line_feed(Screen& s);             // one row down, scrolling at the bottom
