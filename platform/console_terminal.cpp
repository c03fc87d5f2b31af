// SPDX-License-Identifier: GPL-3.0-or-later
// The console backend of the programs: the 80x25 screen model drawn in the
// terminal with ncursesw, keys read from it.
//
// Curses starts at the first screen update or key read, so a program that
// only prints a message on standard output never changes the terminal. From
// then on every way out puts the terminal back: the normal end and exit()
// through atexit; SIGINT, SIGTERM and SIGHUP (the terminal hung up) through a
// handler that uses only async-signal-safe calls: it removes the files the
// program had not finished (cleanup_files.h), puts the terminal back and
// then lets the signal end the program.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cleanup_files.h"
#include "platform/console_backend.h"
#include "platform/cp437.h"
#include "platform/screen.h"

namespace {

struct TerminalState {
    bool started = false;
    bool suspended = false;
    bool too_small = false;    // the size message stands instead of the screen
    bool size_asked = false;   // the terminal was asked for 80x25
    bool full_redraw = true;   // the terminal no longer shows `drawn`
    bool nodelay_on = false;
    int cursor_mode = -1;      // last curs_set value
    Screen drawn{};            // the model as the terminal now shows it
};

TerminalState term;

// What the signal handler needs, set up before curses starts and never
// changed while a signal may use it.
termios shell_modes;
volatile sig_atomic_t shell_modes_saved = 0;
volatile sig_atomic_t curses_active = 0;
char reset_sequence[512];
size_t reset_length = 0;

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void block_terminating_signals(bool block)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kTerminatingSignals) sigaddset(&set, sig);
    sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// ---- leaving the terminal ----

void write_all(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= size_t(n);
    }
}

void on_terminating_signal(int sig)
{
    cleanup_remove_all();
    if (curses_active) write_all(STDOUT_FILENO, reset_sequence, reset_length);
    if (shell_modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &shell_modes);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Appends a terminfo string without its padding marks ("$<5>").
void append_capability(std::string& out, const char* cap)
{
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
    for (const char* p = cap; *p; p++) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
}

// The bytes that put the terminal back as endwin would: normal attributes,
// cursor to the bottom line and shown, keypad back in its normal mode, out
// of the alternate screen. Prepared here because a signal handler cannot
// ask terminfo.
void prepare_reset_sequence()
{
    std::string seq;
    append_capability(seq, tigetstr("sgr0"));
    const char* cup = tigetstr("cup");
    if (cup != nullptr && cup != reinterpret_cast<char*>(-1)) {
        append_capability(seq, tiparm(cup, LINES > 0 ? LINES - 1 : 0, 0));
    }
    append_capability(seq, tigetstr("cnorm"));
    append_capability(seq, tigetstr("rmkx"));
    append_capability(seq, tigetstr("rmcup"));
    if (seq.size() > sizeof reset_sequence) seq.resize(sizeof reset_sequence);
    block_terminating_signals(true);
    std::memcpy(reset_sequence, seq.data(), seq.size());
    reset_length = seq.size();
    block_terminating_signals(false);
}

void leave_terminal_at_exit()
{
    if (curses_active) {
        endwin();
        curses_active = 0;
    }
}

void install_signal_handlers()
{
    for (int sig : kTerminatingSignals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // started to ignore it: stays so
        struct sigaction action {};
        action.sa_handler = on_terminating_signal;
        sigemptyset(&action.sa_mask);
        for (int other : kTerminatingSignals) sigaddset(&action.sa_mask, other);
        sigaction(sig, &action, nullptr);
    }
}

// ---- starting ----

// Wide characters need a UTF-8 character type; when the user's locale has
// none, a UTF-8 one of the system is taken for the terminal.
void use_utf8_locale()
{
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, name)) return;
    }
}

void start_curses()
{
    if (term.started) return;
    term.started = true;
    block_terminating_signals(true);
    if (tcgetattr(STDIN_FILENO, &shell_modes) == 0) shell_modes_saved = 1;
    use_utf8_locale();
    std::fflush(stdout);
    if (newterm(nullptr, stdout, stdin) == nullptr) {
        const char* type = std::getenv("TERM");
        std::fprintf(stderr, "This program cannot use the terminal (TERM=%s).\n", type ? type : "");
        std::exit(1);
    }
    cbreak();  // not raw: Ctrl-C still sends SIGINT
    noecho();
    nonl();    // Enter reads as 13
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(100);
    prepare_reset_sequence();
    curses_active = 1;
    std::atexit(leave_terminal_at_exit);
    install_signal_handlers();
    block_terminating_signals(false);
}

// ---- drawing ----

void set_cursor_mode(int mode)
{
    if (term.cursor_mode == mode) return;
    curs_set(mode);
    term.cursor_mode = mode;
}

void draw_cell(int row, int col, const ScreenCell& cell)
{
    wchar_t glyph[2] = {wchar_t(cp437_to_unicode(cell.code)), L'\0'};
    cchar_t c;
    setcchar(&c, glyph, cell.high ? A_BOLD : A_NORMAL, 0, nullptr);
    // The bottom right cell of an exactly 80x25 terminal reports an error
    // for the cursor that cannot advance; the glyph is stored all the same.
    mvwadd_wch(stdscr, row, col, &c);
}

bool same_cell(const ScreenCell& a, const ScreenCell& b)
{
    return a.code == b.code && a.high == b.high;
}

// Asks the terminal to grow to 80x25 (keeping a larger side as it is), with
// the window size sequence that xterm and most terminals after it take.
// Asked once: a person who then makes the window smaller means it.
void ask_for_full_size(int width, int height)
{
    if (term.size_asked) return;
    term.size_asked = true;
    char request[32];
    std::snprintf(request, sizeof request, "\033[8;%d;%dt", height > kConsoleRows ? height : kConsoleRows,
                  width > kConsoleColumns ? width : kConsoleColumns);
    // Straight to the terminal, after the update that curses has flushed.
    std::fflush(stdout);
    write_all(STDOUT_FILENO, request, std::strlen(request));
}

// Writes `text` from the top left corner, broken between words so that no
// line is longer than `width` (a longer word is broken where it must be).
void write_wrapped(const char* text, int width, int height)
{
    int row = 0;
    const char* p = text;
    while (*p && row < height) {
        while (*p == ' ') p++;
        int length = int(std::strlen(p));
        if (length > width) {
            length = width;
            while (length > 0 && p[length] != ' ') length--;
            if (length == 0) length = width;
        }
        mvwaddnstr(stdscr, row++, 0, p, length);
        p += length;
    }
}

// Shown instead of the screen while the terminal is smaller than 80x25. It
// starts with the size, says how to get the full size and how to get out,
// and fits any width; keys typed meanwhile are dropped (read_curses_key),
// so that none of them acts unseen once the screen is back.
void show_size_message(int width, int height)
{
    werase(stdscr);
    char text[320];
    std::snprintf(text, sizeof text,
                  "This terminal is %dx%d; this program needs %dx%d. Make the window larger, or "
                  "open a terminal of that size (for example: xterm -geometry %dx%d). Keys are ignored "
                  "until then; Ctrl-C quits.",
                  width, height, kConsoleColumns, kConsoleRows, kConsoleColumns, kConsoleRows);
    write_wrapped(text, width, height);
    set_cursor_mode(0);
    wnoutrefresh(stdscr);
    doupdate();
    ask_for_full_size(width, height);
    term.too_small = true;
}

void draw_screen(const Screen& screen)
{
    int height, width;
    getmaxyx(stdscr, height, width);
    if (height < kConsoleRows || width < kConsoleColumns) {
        show_size_message(width, height);
        return;
    }
    if (term.too_small) {
        term.too_small = false;
        term.full_redraw = true;
        flushinp();  // keys typed while the message stood are dropped
    }
    if (term.full_redraw) {
        werase(stdscr);
        clearok(curscr, TRUE);
    }
    for (int r = 0; r < kConsoleRows; r++) {
        for (int c = 0; c < kConsoleColumns; c++) {
            const ScreenCell& cell = screen.cells[r][c];
            if (term.full_redraw || !same_cell(cell, term.drawn.cells[r][c])) draw_cell(r, c, cell);
        }
    }
    term.drawn = screen;
    term.full_redraw = false;
    set_cursor_mode(screen.cursor_visible ? 1 : 0);
    wmove(stdscr, screen.row - 1, screen.col - 1);
    wnoutrefresh(stdscr);
    doupdate();
}

void handle_resize()
{
    term.full_redraw = true;
    prepare_reset_sequence();
    draw_screen(console_screen());
}

// ---- keys ----

int scan_code_of(int curses_key)
{
    struct KeyScan {
        int key;
        int scan;
    };
    static const KeyScan table[] = {
        {KEY_UP, 72},   {KEY_DOWN, 80}, {KEY_LEFT, 75},  {KEY_RIGHT, 77},
        {KEY_HOME, 71}, {KEY_END, 79},  {KEY_PPAGE, 73}, {KEY_NPAGE, 81},
        {KEY_IC, 82},   {KEY_DC, 83},
    };
    for (const KeyScan& k : table) {
        if (k.key == curses_key) return k.scan;
    }
    if (curses_key >= KEY_F(1) && curses_key <= KEY_F(10)) return 59 + (curses_key - KEY_F(1));
    return -1;
}

// A key of the PC keyboard for a character the terminal delivered, or
// kKeyNone when code page 437 has no such character.
int key_of_character(char32_t ch)
{
    if (ch == 4) return kKeyEndOfInput;  // Ctrl-D
    if (ch == 127) return '\b';          // the Backspace key of most terminals
    if (ch < 0x80) return int(ch);
    int code = unicode_to_cp437(ch);
    return code >= 0 ? code : kKeyNone;
}

int read_curses_key(bool wait)
{
    if (term.nodelay_on != !wait) {
        nodelay(stdscr, wait ? FALSE : TRUE);
        term.nodelay_on = !wait;
    }
    for (;;) {
        wint_t ch;
        int rc = wget_wch(stdscr, &ch);
        if (rc == ERR) return wait ? kKeyEndOfInput : kKeyNone;
        if (rc == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                handle_resize();
                continue;
            }
            if (term.too_small) continue;
            if (ch == KEY_BACKSPACE) return '\b';
            if (ch == KEY_ENTER) return '\r';
            int scan = scan_code_of(int(ch));
            if (scan >= 0) return kKeyExtended + scan;
            continue;  // a key the PC keyboard does not have
        }
        if (term.too_small) continue;  // typed at the size message: dropped
        int key = key_of_character(char32_t(ch));
        if (key != kKeyNone) return key;
    }
}

constexpr int kRawNone = -1;        // no byte came
constexpr int kRawEndOfInput = 0x100;

// One byte from standard input in non-canonical mode without echo. With
// `wait` false it waits at most `tenths_to_wait` tenths of a second and
// gives kRawNone when no byte came.
int read_raw_byte(bool wait, int tenths_to_wait = 0)
{
    termios saved;
    bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (!tty && !wait) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, tenths_to_wait * 100) <= 0) return kRawNone;
    }
    if (tty) {
        termios keypress = saved;
        keypress.c_lflag &= tcflag_t(~(ICANON | ECHO));
        keypress.c_cc[VMIN] = wait ? 1 : 0;
        keypress.c_cc[VTIME] = cc_t(wait ? 0 : tenths_to_wait);
        tcsetattr(STDIN_FILENO, TCSANOW, &keypress);
    }
    unsigned char byte = 0;
    ssize_t n;
    do {
        n = read(STDIN_FILENO, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (n == 1) return byte;
    return (tty && !wait) ? kRawNone : kRawEndOfInput;
}

bool is_raw_byte(int b)
{
    return b != kRawNone && b != kRawEndOfInput;
}

// After an escape byte: reads the rest of the sequence a cursor or function
// key sends (ESC [ ... final byte, or ESC O x), or the key of an Alt
// combination, as far as it follows at once.
void drop_rest_of_escape_sequence()
{
    int next = read_raw_byte(false, 1);
    if (next == '[') {
        for (int i = 0; i < 16; i++) {
            int b = read_raw_byte(false, 1);
            if (!is_raw_byte(b) || (b >= 0x40 && b <= 0x7E)) break;
        }
    } else if (next == 'O') {
        read_raw_byte(false, 1);
    }
}

// A key read straight from the terminal while curses is suspended. A key
// that sends several bytes (an escape sequence, a UTF-8 character) counts
// as one key, so that nothing of it is left over for the next read.
int read_suspended_key(bool wait)
{
    std::fflush(stdout);
    for (;;) {
        int byte = read_raw_byte(wait);
        if (byte == kRawNone) return kKeyNone;
        if (byte == kRawEndOfInput) return kKeyEndOfInput;
        if (byte == 27) {
            drop_rest_of_escape_sequence();
            return 27;
        }
        if (byte < 0xC0) {
            int key = byte < 0x80 ? key_of_character(char32_t(byte)) : kKeyNone;
            if (key != kKeyNone || !wait) return key;
            continue;
        }
        int continuation = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        char32_t ch = char32_t(byte & (0x3F >> continuation));
        for (int i = 0; i < continuation; i++) {
            int next = read_raw_byte(false, 1);
            if (!is_raw_byte(next)) break;
            ch = (ch << 6) | char32_t(next & 0x3F);
        }
        int key = key_of_character(ch);
        if (key != kKeyNone || !wait) return key;
    }
}

}  // namespace

void console_backend_present(const Screen& screen)
{
    if (term.suspended) return;  // shown again on resume
    start_curses();
    draw_screen(screen);
}

int console_backend_read_key(bool wait)
{
    if (term.suspended) return read_suspended_key(wait);
    start_curses();
    return read_curses_key(wait);
}

void console_backend_suspend()
{
    if (term.suspended) return;
    term.suspended = true;
    if (!curses_active) return;
    endwin();
    curses_active = 0;
    std::fflush(stdout);
}

void console_backend_resume()
{
    if (!term.suspended) return;
    term.suspended = false;
    std::fflush(stdout);
    if (!term.started) return;
    // The next update returns to curses mode and paints every cell again.
    curses_active = 1;
    term.full_redraw = true;
    term.cursor_mode = -1;
}
