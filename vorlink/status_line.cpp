#include "vorlink/status_line.h"

#include <cstdarg>
#include <cstdio>

#include "platform/console.h"
#include "platform/screen.h"

namespace {

// Writes exactly kStatusWidth cells, so a shorter text erases a longer one,
// and puts the cursor and intensity back as they were.
void write_status_cells(const char* text)
{
    Screen& screen = console_screen();
    int col = screen.col, row = screen.row;
    bool high = screen.high;
    con_normvideo();
    con_gotoxy(1, kStatusRow);
    bool ended = false;
    for (int i = 0; i < kStatusWidth; i++) {
        if (!ended && text[i] == '\0') ended = true;
        con_putch(ended ? ' ' : (unsigned char)text[i]);
    }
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
