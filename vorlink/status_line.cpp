// SPDX-License-Identifier: GPL-3.0-or-later
#include "vorlink/status_line.h"

#include <cstdarg>
#include <cstdio>

#include "platform/console.h"
#include "platform/screen.h"

namespace {

// Writes exactly kStatusWidth cells in one write (the screen is shown once,
// never half changed), so a shorter text erases a longer one, and puts the
// cursor and intensity back as they were.
void write_status_cells(const char* text)
{
    char cells[kStatusWidth + 1];
    bool ended = false;
    for (int i = 0; i < kStatusWidth; i++) {
        if (!ended && text[i] == '\0') ended = true;
        const char c = ended ? ' ' : text[i];
        cells[i] = (c == '\r' || c == '\n') ? ' ' : c;
    }
    cells[kStatusWidth] = '\0';
    Screen& screen = console_screen();
    int col = screen.col, row = screen.row;
    bool high = screen.high;
    con_normvideo();
    con_gotoxy(1, kStatusRow);
    con_puts(cells);
    if (high) con_highvideo();
    con_gotoxy(col, row);
}

}  // namespace

void status_line_show(const char* format, ...)
{
    char text[kStatusWidth + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    write_status_cells(text);
}

void status_line_clear()
{
    write_status_cells("");
}
