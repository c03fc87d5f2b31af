// SPDX-License-Identifier: GPL-3.0-or-later
// A small program on the terminal console for the tests that drive it in a
// tmux window.
//
//   console_demo          draws a fixed screen, then reads keys and lists
//                         their codes on row 10. 'q' ends it with status 0,
//                         'x' calls exit(3), 's' suspends the screen, prints
//                         a line on standard output, reads one key there and
//                         resumes.
//   console_demo plain    waits for one key with terminal_read_key (no
//                         curses) and prints its code.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/terminal_io.h"

namespace {

void draw_screen()
{
    con_clrscr();
    con_gotoxy(10, 5);
    con_puts("HELLO");
    con_highvideo();
    con_gotoxy(20, 7);
    con_puts("BOLD");
    con_normvideo();
    con_gotoxy(3, 3);
    con_putch(0xC9);
    con_putch(0x01);
    con_gotoxy(1, 10);
    con_puts("KEYS:");
    con_gotoxy(1, 25);
    con_puts("READY");
    con_gotoxy(6, 10);
}

void show_key(int key)
{
    con_printf(" %d", key);
}

int run_screen()
{
    draw_screen();
    for (;;) {
        int key = con_getch();
        if (key == 'q') return 0;
        if (key == 'x') std::exit(3);
        if (key == 's') {
            int waiting = con_kbhit();  // nothing waits; the call must not block
            con_suspend();
            std::printf("PLAIN OUTPUT %d\n", waiting);
            std::fflush(stdout);
            int plain_key = con_getch();
            con_resume();
            show_key(plain_key);
            continue;
        }
        show_key(key);
    }
}

int run_plain()
{
    std::printf("press a key\n");
    int key = terminal_read_key();
    std::printf("GOT=%d\n", key);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "plain") == 0) return run_plain();
    return run_screen();
}
