// SPDX-License-Identifier: GPL-3.0-or-later
// The console operations over the one screen model; the linked backend shows
// the model after every change and delivers the keys.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/console_backend.h"
#include "platform/screen.h"

namespace {

// The second half (scan code) of an extended key that con_getch has handed
// out the 0 of, or -1.
int pending_scan_code = -1;
// A key that con_kbhit has taken from the backend to see that one is there.
int lookahead_key = kKeyNone;

void present()
{
    console_backend_present(console_screen());
}

// The next key as the backend delivers it: a byte, kKeyExtended + scan
// code, kKeyEndOfInput, or kKeyNone when `wait` is false and none is there.
int take_key(bool wait)
{
    if (lookahead_key != kKeyNone) {
        int key = lookahead_key;
        lookahead_key = kKeyNone;
        return key;
    }
    int key = console_backend_read_key(wait);
    // A blocking read that comes back empty-handed has nothing more to give.
    if (wait && key == kKeyNone) key = kKeyEndOfInput;
    return key;
}

void write_bytes(const char* bytes, int count)
{
    Screen& s = console_screen();
    for (int i = 0; i < count; i++) screen_write_char(s, uint8_t(bytes[i]));
    present();
}

// Moves the cursor back over the last echoed character (to column 80 of
// the row above when the echo had wrapped) and blanks that cell.
void erase_last_echo(Screen& s)
{
    if (s.col > 1) {
        s.col--;
    } else if (s.row > 1) {
        s.row--;
        s.col = kConsoleColumns;
    }
    s.cells[s.row - 1][s.col - 1] = ScreenCell{' ', false};
}

// Shows the end of the line typed so far in the field at (col, row): at
// most width - 1 characters, so that the cursor after them stays inside.
void show_field(Screen& s, int col, int row, int width, const char* text, int length)
{
    const int shown = length < width - 1 ? length : width - 1;
    screen_move_cursor(s, col, row);
    for (int i = length - shown; i < length; i++) screen_put_raw(s, uint8_t(text[i]));
    for (int i = shown; i < width - 1; i++) screen_put_raw(s, ' ');
    screen_move_cursor(s, col + shown, row);
}

}  // namespace

void con_clrscr()
{
    screen_clear(console_screen());
    present();
}

void con_clreol()
{
    screen_clear_to_eol(console_screen());
    present();
}

void con_gotoxy(int col, int row)
{
    screen_move_cursor(console_screen(), col, row);
    present();
}

void con_puts(const char* s)
{
    screen_write(console_screen(), s);
    present();
}

void con_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[256];
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length >= 0 && size_t(length) < sizeof small) {
        write_bytes(small, length);
    } else if (length >= 0) {
        std::vector<char> large(size_t(length) + 1);
        vsnprintf(large.data(), large.size(), format, again);
        write_bytes(large.data(), length);
    }
    va_end(again);
}

void con_putch(unsigned char c)
{
    screen_put_raw(console_screen(), c);
    present();
}

void con_highvideo()
{
    console_screen().high = true;
}

void con_normvideo()
{
    console_screen().high = false;
}

void con_hidecursor()
{
    console_screen().cursor_visible = false;
    present();
}

void con_showcursor()
{
    console_screen().cursor_visible = true;
    present();
}

int con_kbhit()
{
    if (pending_scan_code >= 0 || lookahead_key != kKeyNone) return 1;
    lookahead_key = console_backend_read_key(false);
    return lookahead_key != kKeyNone ? 1 : 0;
}

int con_getch()
{
    if (pending_scan_code >= 0) {
        int scan = pending_scan_code;
        pending_scan_code = -1;
        return scan;
    }
    int key = take_key(true);
    if (key == kKeyEndOfInput) return -1;
    if (key >= kKeyExtended) {
        pending_scan_code = key - kKeyExtended;
        return 0;
    }
    return key;
}

int con_getche()
{
    bool second_half = pending_scan_code >= 0;
    int c = con_getch();
    bool first_half = !second_half && pending_scan_code >= 0;
    // Only a character key is echoed; the two parts of an extended key and
    // the end of input are not characters.
    if (c >= 0 && !first_half && !second_half) {
        screen_write_char(console_screen(), uint8_t(c));
        present();
    }
    return c;
}

int con_getkey()
{
    if (pending_scan_code >= 0) return kConExtendedKey + con_getch();
    int c = con_getch();
    if (c == 0 && pending_scan_code >= 0) return kConExtendedKey + con_getch();
    return c;
}

int con_getkeye()
{
    int key = con_getkey();
    if (key >= 0 && key < kConExtendedKey) {
        screen_write_char(console_screen(), uint8_t(key));
        present();
    }
    return key;
}

int con_readline(char* buf, int size)
{
    return con_readline_field(buf, size, 0);
}

int con_readline_field(char* buf, int size, int width)
{
    if (buf == nullptr || size <= 0) return 0;
    pending_scan_code = -1;
    Screen& s = console_screen();
    const int field_col = s.col, field_row = s.row;
    int length = 0;
    for (;;) {
        int key = take_key(true);
        if (key == kKeyEndOfInput) {
            length = 0;
            break;
        }
        if (key == '\r' || key == '\n') break;
        if (key == '\b') {
            if (length > 0) {
                length--;
                if (width > 0) show_field(s, field_col, field_row, width, buf, length);
                else erase_last_echo(s);
                present();
            }
            continue;
        }
        // Control codes and extended keys (arrows, function keys) are not
        // part of a line; a full buffer takes nothing more.
        if (key < 0x20 || key > 0xFF || length >= size - 1) continue;
        buf[length++] = char(key);
        if (width > 0) show_field(s, field_col, field_row, width, buf, length);
        else screen_put_raw(s, uint8_t(key));
        present();
    }
    buf[length] = '\0';
    return length;
}

void con_suspend()
{
    console_backend_suspend();
}

void con_resume()
{
    console_backend_resume();
    present();
}
