#include "vorlink/trackmap.h"

#include "image/geometry.h"
#include "platform/console.h"

namespace {

const char kTitle[] = "The C64 <-> PC Vorlink program !";
constexpr int kTensRow = 2;
constexpr int kUnitsRow = 3;
constexpr int kSectorNumberColumn = 1;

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
