// The file prompt: asks for the base name of an image pair on the PC and
// opens the pair in the mode it was built with, asking again until a pair is
// open or the user enters an empty name.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "image/c64diskfile.h"
#include "platform/console.h"
#include "vorlink/operations.h"

namespace {

constexpr int kPromptColumn = 5;
constexpr int kNameRow = 10;
constexpr int kQuestionRow = 11;     // overwrite question, or the read error
constexpr int kWriteErrorRow = 12;

// Room for 79 typed characters and the terminator; the console drops the
// rest of a longer line.
constexpr int kNameSize = 80;

// Asks whether present files may be replaced; every key but y or n (any
// case) is echoed and ignored.
bool overwrite_confirmed()
{
    con_gotoxy(kPromptColumn, kQuestionRow);
    con_puts("Filename exists. Overwrite y/n ? ");
    for (;;) {
        int c = con_getche();
        if (c < 0) continue;
        c = std::tolower(c);
        if (c == 'y') return true;
        if (c == 'n') return false;
    }
}

void report_write_failure(const char* fname)
{
    con_gotoxy(kPromptColumn, kWriteErrorRow);
    con_printf("Could not open file %s.D64 or %s.Q64 for writing", fname, fname);
    con_getch();
}

void report_read_failure(const char* fname)
{
    con_gotoxy(kPromptColumn, kQuestionRow);
    con_printf("Could not open file or illegal format in %s", fname);
    con_getch();
}

// A backup's attempt: the overwrite question when a file of the pair is
// there, then the creation of both files.
bool open_for_backup(c64diskfile& cf, const char* fname)
{
    if (cf.exists() != 0 && !overwrite_confirmed()) return false;
    if (cf.open()) return true;
    report_write_failure(fname);
    return false;
}

// An image with more tracks than the operation can use is named with its
// track count; the name's start gives way when the line would pass column 80.
void report_too_many_tracks(const c64diskfile& cf, int most_tracks)
{
    char tail[64];
    std::snprintf(tail, sizeof tail, " holds %d tracks, of which only %d can be restored", cf.tracks,
                  most_tracks);
    const int room = kConsoleColumns - kPromptColumn + 1 - int(std::strlen(tail));
    const char* path = cf.fnamed64;
    const int length = int(std::strlen(path));
    con_gotoxy(kPromptColumn, kQuestionRow);
    if (length > room) con_printf("...%s%s", path + length - (room - 3), tail);
    else con_printf("%s%s", path, tail);
    con_getch();
}

bool open_for_reading(c64diskfile& cf, const char* fname, int most_tracks)
{
    if (!cf.open()) {
        report_read_failure(fname);
        return false;
    }
    if (cf.tracks <= most_tracks) return true;
    report_too_many_tracks(cf, most_tracks);
    cf.close(0);
    return false;
}

void clear_prompt_area()
{
    con_hidecursor();
    for (int row = kWriteErrorRow; row >= kNameRow; row--) {
        con_gotoxy(kPromptColumn, row);
        con_clreol();
    }
}

}  // namespace

int setupfile(c64diskfile& cf)
{
    return setupfile(cf, kLastExtendedTrack);
}

int setupfile(c64diskfile& cf, int most_tracks)
{
    char fname[kNameSize];
    for (;;) {
        con_gotoxy(kPromptColumn, kNameRow);
        con_puts("Enter PC filename : ");
        con_showcursor();
        const bool gave_up = con_readline(fname, sizeof fname) == 0;
        bool opened = false;
        if (!gave_up) {
            cf.setname(fname);
            opened = cf.getmode() == WRITE ? open_for_backup(cf, fname) : open_for_reading(cf, fname, most_tracks);
        }
        clear_prompt_area();
        if (gave_up) return 1;
        if (opened) return 0;
    }
}
