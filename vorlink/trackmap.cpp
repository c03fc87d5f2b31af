// SPDX-License-Identifier: GPL-3.0-or-later
#include "vorlink/trackmap.h"

#include "image/geometry.h"
#include "platform/console.h"
#include "platform/screen.h"

#include <cstring>

namespace {

const char kTitle[] = "The C64 <-> PC Vorlink program !";
constexpr int kTensRow = 2;
constexpr int kUnitsRow = 3;
constexpr int kSectorNumberColumn = 1;
constexpr int kCounterCells = 4;  // "!05!"

}  // namespace

void setupscreen()
{
    con_clrscr();
    con_puts(kTitle);
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        con_gotoxy(map_column(t), kTensRow);
        con_printf("%c", '0' + t / 10);
        con_gotoxy(map_column(t), kUnitsRow);
        con_printf("%c", '0' + t % 10);
    }
    for (int s = 0; s < kMaxSectorsPerTrack; s++) {
        con_gotoxy(kSectorNumberColumn, map_row(s));
        con_printf("%2d", s);
    }
}

void mend_title()
{
    Screen& screen = console_screen();
    const ScreenCell* row = screen.cells[0];
    const int length = int(std::strlen(kTitle));
    for (int c = kCounterCells; c < length; c++)
        if (row[c].code != uint8_t(kTitle[c])) return;
    bool whole = true;
    for (int c = 0; c < kCounterCells; c++)
        if (row[c].code != uint8_t(kTitle[c])) whole = false;
    if (whole) return;
    const int col = screen.col, cursor_row = screen.row;
    const bool high = screen.high;
    con_normvideo();
    con_gotoxy(1, 1);
    for (int c = 0; c < kCounterCells; c++) con_putch(uint8_t(kTitle[c]));
    if (high) con_highvideo();
    con_gotoxy(col, cursor_row);
}
