// SPDX-License-Identifier: GPL-3.0-or-later
// The file prompt: asks for the base name of an image pair on the PC and
// opens the pair in the mode it was built with, asking again until a pair is
// open or the user enters an empty name. Which files a name means is found
// in pair_names.h; every message fits its row, keeping the end of a path.
#include <cstdio>
#include <cstring>

#include "image/c64diskfile.h"
#include "image/disk_id.h"
#include "image/geometry.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/file_checks.h"
#include "vorlink/operations.h"
#include "vorlink/pair_names.h"
#include "vorlink/shorten_path.h"
#include "vorlink/status_line.h"

namespace {

constexpr int kPromptColumn = 5;
constexpr int kNameRow = 10;
constexpr int kQuestionRow = 11;     // overwrite question, or the read error
constexpr int kWriteErrorRow = 12;
constexpr int kMessageWidth = kConsoleColumns - kPromptColumn + 1;

const char kPrompt[] = "Enter PC filename : ";
const char kKeyHint[] = "Press a key to enter a name again";
// The typed name's echo ends at column 80 of its row, so that a long name
// never runs on into the track map.
constexpr int kNameFieldWidth = kMessageWidth - int(sizeof kPrompt - 1);

// Room for 79 typed characters and the terminator; the console drops the
// rest of a longer line.
constexpr int kNameSize = 80;

// The prompt's messages stay until a key is pressed; the status line says
// so, or the first letter of the next name would be taken for that key.
void wait_for_key_after_message()
{
    status_line_show("%s", kKeyHint);
    con_getkey();
    status_line_clear();
}

// A path (UTF-8, as the file system has it) as screen codes, shortened at
// its start to `room` characters.
void shorten_for_screen(char* shown, size_t size, const char* path, int room)
{
    char codes[kNameSize * 2];
    utf8_text_to_cp437(path, codes, sizeof codes);
    shorten_path(shown, size, codes, room);
}

// Writes before + path + after at the prompt column of `row`, the path
// shortened at its start so that the line ends by column 80.
void show_path_message(int row, const char* before, const char* path, const char* after)
{
    char shown[kNameSize * 2];
    const int room = kMessageWidth - int(std::strlen(before) + std::strlen(after));
    shorten_for_screen(shown, sizeof shown, path, room);
    con_gotoxy(kPromptColumn, row);
    con_printf("%s%s%s", before, shown, after);
}

// Names the files of the pair that are there, under their own names, below
// the question about them.
void show_present_files(c64diskfile& cf)
{
    const bool d64 = name_taken(cf.fnamed64), q64 = name_taken(cf.fnameq64);
    const char* before = "Present: ";
    if (d64 && q64) {
        const int room = (kMessageWidth - int(std::strlen(before) + std::strlen(", "))) / 2;
        char first[kNameSize * 2], second[kNameSize * 2];
        shorten_for_screen(first, sizeof first, cf.fnamed64, room);
        shorten_for_screen(second, sizeof second, cf.fnameq64, room);
        con_gotoxy(kPromptColumn, kWriteErrorRow);
        con_printf("%s%s, %s", before, first, second);
    } else {
        show_path_message(kWriteErrorRow, before, d64 ? cf.fnamed64 : cf.fnameq64, "");
    }
}

// Asks whether present files may be replaced; every key but y or n (any
// case) is echoed and ignored. The end of input keeps the files.
bool overwrite_confirmed(c64diskfile& cf)
{
    show_present_files(cf);
    con_gotoxy(kPromptColumn, kQuestionRow);
    con_puts("Filename exists. Overwrite y/n ? ");
    for (;;) {
        const int c = con_getkeye();
        if (c == 'y' || c == 'Y') return true;
        if (c == 'n' || c == 'N' || c < 0) return false;
    }
}

void report_write_failure(c64diskfile& cf)
{
    const int room = (kMessageWidth - int(std::strlen("Could not open file  or  for writing"))) / 2;
    char d64[kNameSize * 2], q64[kNameSize * 2];
    shorten_for_screen(d64, sizeof d64, cf.fnamed64, room);
    shorten_for_screen(q64, sizeof q64, cf.fnameq64, room);
    con_gotoxy(kPromptColumn, kWriteErrorRow);
    con_clreol();
    con_printf("Could not open file %s or %s for writing", d64, q64);
    wait_for_key_after_message();
}

void report_read_failure(const char* base)
{
    show_path_message(kQuestionRow, "Could not open file or illegal format in ", base, "");
    wait_for_key_after_message();
}

// Several files match the typed name apart from case: says which, and lets
// the user type one of them exactly.
void report_ambiguous(const char* base, const char* matches)
{
    show_path_message(kQuestionRow, "Several files match ", base, " apart from case:");
    char codes[512];
    utf8_text_to_cp437(matches, codes, sizeof codes);
    char line[kMessageWidth + 1];
    if (std::snprintf(line, sizeof line, "%s", codes) > kMessageWidth) {
        // Cut after the last whole name that fits, and say that more follow.
        line[kMessageWidth - 4] = '\0';
        char* comma = std::strrchr(line, ',');
        std::strcpy(comma ? comma : line + kMessageWidth - 4, ", ...");
    }
    con_gotoxy(kPromptColumn, kWriteErrorRow);
    con_puts(line);
    wait_for_key_after_message();
}

void report_folder_name(const char* base)
{
    show_path_message(kQuestionRow, "Not a file name, it ends in a folder: ", base, "");
    wait_for_key_after_message();
}

// A backup's attempt: the overwrite question when a file of the pair is
// there, then the creation of both files.
bool open_for_backup(c64diskfile& cf)
{
    if (cf.exists() != 0 && !overwrite_confirmed(cf)) return false;
    if (cf.open()) return true;
    report_write_failure(cf);
    return false;
}

// An image with more tracks than the operation can use is named with its
// track count.
void report_too_many_tracks(const c64diskfile& cf, int most_tracks)
{
    char after[96];
    std::snprintf(after, sizeof after, " holds %d tracks, of which only %d can be restored", cf.tracks,
                  most_tracks);
    show_path_message(kQuestionRow, "", cf.fnamed64, after);
    con_getkey();
}

// The pair's disk ID, which the restore's format would take, holds a byte
// the DOS refuses in N:.
void report_unformattable_id(const c64diskfile& cf, uint8_t id1, uint8_t id2)
{
    show_path_message(kQuestionRow, "", cf.fnameq64, " has a disk ID the drive cannot format");
    con_gotoxy(kPromptColumn, kWriteErrorRow);
    con_clreol();
    con_printf("ID bytes $%02X $%02X: the drive takes no %s in a disk ID", id1, id2, kUnformattableIdBytes);
    wait_for_key_after_message();
}

bool open_for_reading(c64diskfile& cf, const char* base, int most_tracks, bool for_restore)
{
    if (!cf.open()) {
        report_read_failure(base);
        return false;
    }
    if (cf.tracks > most_tracks) {
        report_too_many_tracks(cf, most_tracks);
        cf.close(0);
        return false;
    }
    if (!for_restore) return true;
    uint8_t id1 = 0, id2 = 0;
    cf.getid(id1, id2);
    if (disk_id_formattable(id1, id2)) return true;
    report_unformattable_id(cf, id1, id2);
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

int ask_for_pair(c64diskfile& cf, int most_tracks, bool for_restore)
{
    char fname[kNameSize];
    for (;;) {
        con_gotoxy(kPromptColumn, kNameRow);
        con_puts(kPrompt);
        con_showcursor();
        const bool gave_up = con_readline_field(fname, sizeof fname, kNameFieldWidth) == 0;
        bool opened = false;
        if (!gave_up) {
            // The keys come as screen codes; the file system names in UTF-8.
            char typed[kNameSize];
            cp437_text_to_utf8(fname, typed, sizeof typed);
            char base[kNameSize];
            image_base_name(typed, base, sizeof base);
            char matches[512];
            if (cf.getmode() == WRITE && ends_in_folder(base)) report_folder_name(base);
            else if (lookup_pair(base, cf, matches, sizeof matches) == PairLookup::ambiguous)
                report_ambiguous(base, matches);
            else if (cf.getmode() == WRITE) opened = open_for_backup(cf);
            else opened = open_for_reading(cf, base, most_tracks, for_restore);
        }
        clear_prompt_area();
        if (gave_up) return 1;
        if (opened) return 0;
    }
}

}  // namespace

int setupfile(c64diskfile& cf)
{
    return setupfile(cf, kLastExtendedTrack);
}

int setupfile(c64diskfile& cf, int most_tracks)
{
    return ask_for_pair(cf, most_tracks, false);
}

int setupfile_for_restore(c64diskfile& cf)
{
    return ask_for_pair(cf, kLastTrack, true);
}
