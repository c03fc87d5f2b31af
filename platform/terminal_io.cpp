// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal_io.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// The terminal modes to put back when a signal ends the program while it
// waits for a key in non-canonical mode.
termios saved_modes;
volatile sig_atomic_t modes_changed = 0;

void restore_and_reraise(int sig)
{
    if (modes_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    signal(sig, SIG_DFL);
    raise(sig);
}

struct InterruptGuard {
    struct sigaction old_int, old_term;
};

void install(int sig, struct sigaction& old)
{
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    sigaction(sig, nullptr, &old);
    // A signal the program was started to ignore stays ignored.
    if (old.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
}

int read_one_byte()
{
    unsigned char byte;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

int read_key_from_terminal()
{
    if (tcgetattr(STDIN_FILENO, &saved_modes) != 0) return read_one_byte();
    termios keypress = saved_modes;
    keypress.c_lflag &= tcflag_t(~(ICANON | ECHO));
    keypress.c_cc[VMIN] = 1;
    keypress.c_cc[VTIME] = 0;

    InterruptGuard guard;
    install(SIGINT, guard.old_int);
    install(SIGTERM, guard.old_term);
    modes_changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &keypress);
    int key = read_one_byte();
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    modes_changed = 0;
    sigaction(SIGINT, &guard.old_int, nullptr);
    sigaction(SIGTERM, &guard.old_term, nullptr);
    return key;
}

}  // namespace

bool stdout_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

void terminal_clear_screen()
{
    if (!stdout_is_terminal()) return;
    std::fputs("\033[2J\033[H", stdout);
    std::fflush(stdout);
}

void terminal_flush_input()
{
    if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

int terminal_read_key()
{
    // Whatever the program printed before the wait should be visible during it.
    std::fflush(stdout);
    if (isatty(STDIN_FILENO)) return read_key_from_terminal();
    return read_one_byte();
}
