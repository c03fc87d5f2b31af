// SPDX-License-Identifier: GPL-3.0-or-later
#include "vorlink/menu.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "link/joyconnection.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/port.h"
#include "platform/shell.h"
#include "vorlink/command_line.h"
#include "vorlink/companion_options.h"
#include "vorlink/no_port.h"
#include "vorlink/operations.h"
#include "vorlink/status_line.h"
#include "vorlink/trackmap.h"

namespace {

constexpr int kMenuColumn = 5;

struct MenuLine {
    int row;
    const char* text;
};

const MenuLine kMenuLines[] = {
    {5, "Copies whole 1541 disks between the C64's drive and this PC."},
    {7, "  1 - Backup C64 disk to PC\r\n"},
    {8, "  2 - Restore C64 disk from PC\r\n"},
    {9, "  3 - Show C64 directory\r\n"},
    {10, "  4 - Show PC directory\r\n"},
    {11, "  5 - Show C64 directory from PC file"},
    {14, "  Q - Quit\r\n"},
    {15, "Pressing 'Q' during an option aborts."},
};
constexpr int kRetriesRow = 12;
constexpr int kEndOfInput = -1;  // what a key read gives once the input has ended
constexpr int kChoiceRow = 16;
constexpr int kNoPortStatus = 1;

// The number of the last argument of the form "lpt<digit>", any case.
int port_number_from_arguments(int argc, char** argv)
{
    int lpt = 1;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (std::tolower((unsigned char)a[0]) == 'l' && std::tolower((unsigned char)a[1]) == 'p' &&
            std::tolower((unsigned char)a[2]) == 't')
            lpt = a[3] - '0';
    }
    return lpt;
}

void draw_menu(int retries)
{
    for (const MenuLine& line : kMenuLines) {
        con_gotoxy(kMenuColumn, line.row);
        con_puts(line.text);
    }
    con_gotoxy(kMenuColumn, kRetriesRow);
    con_printf("  6 - Read retries on C64 (now %d)", retries);
    con_gotoxy(kMenuColumn, kChoiceRow);
    con_puts("Please enter your choice : ");
}

int read_choice()
{
    con_showcursor();
    int c = con_getkeye();
    if (c >= 0 && c < kConExtendedKey) c = std::tolower(c);
    con_hidecursor();
    return c;
}

// The cable file was cut: the message goes below the plain terminal's last
// line, not onto the full screen that is about to go.
void leave_screen_for_cut_cable(const char*)
{
    con_suspend();
}

void show_wait_notice(const char* text)
{
    if (text) status_line_show("%s", text);
    else status_line_clear();
}

// The waiting screen, then the sweep until the C64 answers (q ends the
// program there).
void connect(Joyconnection& j)
{
    con_hidecursor();
    con_clrscr();
    con_gotoxy(1, 3);
    con_puts("Waiting for connection...\r\n");
    con_puts("Press 'q' to quit\r\n");
    j.init();
}

// Lists the PC's current directory on the full screen, as the other keys'
// screens are: rows 1 to 24, a page at a time, the status line saying when
// it waits for a key. Nothing of it stays on the terminal after the program.
void show_pc_directory()
{
    std::vector<std::string> lines;
    shell_directory_lines(lines);
    con_clrscr();
    int row = 1;
    for (const std::string& line : lines) {
        if (row == kStatusRow) {
            status_line_show("More files follow: press a key");
            con_getkey();
            con_clrscr();
            row = 1;
        }
        // Names come in UTF-8; the screen shows the PC's characters.
        char codes[kConsoleColumns * 8];
        utf8_text_to_cp437(line.c_str(), codes, sizeof codes);
        codes[kConsoleColumns] = '\0';
        con_gotoxy(1, row++);
        con_puts(codes);
    }
    status_line_show("End of listing: press a key");
    con_getkey();
}

}  // namespace

void toggleretries(int& r, Joyconnection j)
{
    unsigned char tmp = 'T';
    j.awaiting(C64Task::answering);
    if (j.putblock(&tmp, 1) != 0) return;  // the C64 never took it
    r = (r == 1) ? 5 : 1;
}

int vorlink_main(int argc, char** argv)
{
    if (handle_information_option(argc, argv)) return 0;
    int status = 0;
    if (run_companion_option(argc, argv, status)) return status;
    con_normvideo();
    const int lpt = port_number_from_arguments(argc, argv);
    const int port = (lpt >= 1 && lpt <= 4) ? port_lpt_base(lpt) : 0;
    if (port == 0) {
        say_no_port(lpt);
        return kNoPortStatus;
    }

    port_on_cut_cable(leave_screen_for_cut_cable);
    LinkWatch watch;
    watch.show_notice = show_wait_notice;
    watch.stall_seconds = stall_seconds_from_environment();
    Joyconnection j(port);
    j.watch = &watch;
    connect(j);

    int retries = 1;
    int quit = 0;
    while (!quit) {
        setupscreen();
        draw_menu(retries);
        switch (read_choice()) {
        case '1': getdisk(j); break;
        case '2': putdisk(j); break;
        case '3': showc64dir(j); break;
        case '4': show_pc_directory(); break;
        case '5': showc64filedir(); break;
        case '6': toggleretries(retries, j); break;
        case 'q': quit = 1; break;
        case kEndOfInput: quit = 1; break;  // no more keys will come: waiting on would spin
        default: break;
        }
        if (watch.given_up) {
            // The person gave up on a quiet C64: both ends start again from a
            // fresh synchronisation, so the next command meets a C64 that
            // knows where it is.
            watch.given_up = false;
            connect(j);
        }
    }
    j.abort();
    return 0;
}
