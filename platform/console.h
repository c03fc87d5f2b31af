// SPDX-License-Identifier: GPL-3.0-or-later
// The 80x25 text console the transfer tool draws on. Columns and rows count
// from 1; (1, 1) is the top left corner. Output goes to an in-memory screen
// that the backend shows: the terminal (ncursesw) in the programs, a scripted
// test console in the tests. Which backend sits behind these functions is
// decided at link time.
#pragma once

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 25;

// Key codes beyond the bytes 0..255 that con_getch hands out come in two
// parts, 0 first, as on the PC keyboard (an arrow key reads as 0, then 72).
// When the input has ended (Ctrl-D on the terminal), a key read gives -1;
// callers treat it like any key they do not know.

// Clears the screen and puts the cursor at (1, 1).
void con_clrscr();
// Clears from the cursor to the end of its row; the cursor stays.
void con_clreol();
// Puts the cursor at column `col`, row `row`; a position off the screen is
// pulled to the nearest edge.
void con_gotoxy(int col, int row);
// Writes a string at the cursor: '\r' returns to column 1, '\n' moves one row
// down in the same column, every other byte is shown as its PC glyph. Writing
// past column 80 wraps; a line feed below row 25 scrolls the screen up.
void con_puts(const char* s);
// printf-style formatted write at the cursor, with con_puts' rules.
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes one raw character: every code 0..255 shows as its code page 437 glyph.
void con_putch(unsigned char c);
// Text written from now on is shown in high or in normal intensity.
void con_highvideo();
void con_normvideo();
// Cursor shape: hidden or the normal underline.
void con_hidecursor();
void con_showcursor();
// 1 when a key read would not wait (a key, the second part of an extended
// key, or the end of input is there), else 0; never blocks.
int con_kbhit();
// Reads one key without echo, waiting for it: 0..255, or -1 at end of input.
int con_getch();
// Like con_getch, and echoes a character key at the cursor (with con_puts'
// rules); the parts of an extended key are not echoed.
int con_getche();
// One whole key for code that compares keys with letters: a character key
// as 0..255, an extended key as kConExtendedKey + its scan code (both parts
// read, so Page Down never reads as 'Q'), -1 at end of input. Takes the scan
// code left over when con_getch has already handed out the 0.
constexpr int kConExtendedKey = 0x100;
int con_getkey();
// Like con_getkey, and echoes a character key as con_getche does.
int con_getkeye();
// Reads a line with echo and editing (Backspace) until Enter (13 or 10).
// Stores at most size - 1 characters and a terminator in `buf`; characters
// typed beyond that are neither stored nor echoed. Control codes and
// extended keys are ignored. End of input gives an empty line, even after
// some characters were typed. Returns the stored length.
int con_readline(char* buf, int size);
// Like con_readline, with the echo kept inside `width` cells from the cursor
// (at least 2): a line longer than fits shows its end, so it never runs on
// into the next row.
int con_readline_field(char* buf, int size, int width);

// Leaves the full screen so that a program's plain output (a directory
// listing) is visible; con_getch works meanwhile. con_resume returns to the
// screen and shows it again.
void con_suspend();
void con_resume();
