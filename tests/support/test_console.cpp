// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/test_console.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/cp437.h"
#include "platform/screen.h"

namespace {

struct TestConsole {
    std::mutex mutex;
    std::condition_variable fed;
    std::deque<int> keys;
    std::function<bool()> empty_read_hook;
    std::function<void()> present_hook;
    bool in_present_hook = false;
    int presents = 0;
    int suspends = 0;
    int resumes = 0;
};

TestConsole& console()
{
    static TestConsole c;
    return c;
}

void push_key(int key)
{
    TestConsole& c = console();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.keys.push_back(key);
    }
    c.fed.notify_all();
}

[[noreturn]] void fail_dry_script()
{
    std::fprintf(stderr, "test console: key script ran dry\n%s", test_console_dump().c_str());
    std::fflush(stderr);
    std::abort();
}

const ScreenCell& cell(int col, int row)
{
    if (col < 1) col = 1;
    if (col > kConsoleColumns) col = kConsoleColumns;
    if (row < 1) row = 1;
    if (row > kConsoleRows) row = kConsoleRows;
    return console_screen().cells[row - 1][col - 1];
}

}  // namespace

// ---- the backend ----

void console_backend_present(const Screen&)
{
    TestConsole& c = console();
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.presents++;
        if (!c.in_present_hook) hook = c.present_hook;
        c.in_present_hook = bool(hook);
    }
    if (!hook) return;
    hook();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.in_present_hook = false;
}

int console_backend_read_key(bool wait)
{
    TestConsole& c = console();
    std::unique_lock<std::mutex> lock(c.mutex);
    while (c.keys.empty()) {
        if (!wait) return kKeyNone;
        std::function<bool()> hook = c.empty_read_hook;
        if (!hook) fail_dry_script();
        lock.unlock();
        bool look_again = hook();
        lock.lock();
        if (!look_again && c.keys.empty()) fail_dry_script();
    }
    int key = c.keys.front();
    c.keys.pop_front();
    return key;
}

void console_backend_suspend()
{
    std::lock_guard<std::mutex> lock(console().mutex);
    console().suspends++;
}

void console_backend_resume()
{
    std::lock_guard<std::mutex> lock(console().mutex);
    console().resumes++;
}

// ---- the inspection API ----

void test_console_reset()
{
    TestConsole& c = console();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.keys.clear();
        c.empty_read_hook = nullptr;
        c.present_hook = nullptr;
    }
    // With the script empty, this drains only what the console code itself
    // still holds (a key seen by con_kbhit, the scan code of an extended key).
    while (con_kbhit()) con_getch();
    screen_reset(console_screen());
    std::lock_guard<std::mutex> lock(c.mutex);
    c.presents = 0;
    c.suspends = 0;
    c.resumes = 0;
}

void test_console_feed_keys(const std::string& bytes)
{
    for (unsigned char b : bytes) push_key(b);
}

void test_console_feed_line(const std::string& text)
{
    test_console_feed_keys(text);
    push_key('\r');
}

void test_console_feed_extended(int scan_code)
{
    push_key(kKeyExtended + scan_code);
}

void test_console_feed_end_of_input()
{
    push_key(kKeyEndOfInput);
}

int test_console_keys_left()
{
    std::lock_guard<std::mutex> lock(console().mutex);
    return int(console().keys.size());
}

void test_console_set_present_hook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(console().mutex);
    console().present_hook = std::move(hook);
}

void test_console_set_empty_read_hook(std::function<bool()> hook)
{
    std::lock_guard<std::mutex> lock(console().mutex);
    console().empty_read_hook = std::move(hook);
}

bool test_console_wait_for_key(int timeout_ms)
{
    TestConsole& c = console();
    std::unique_lock<std::mutex> lock(c.mutex);
    return c.fed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return !c.keys.empty(); });
}

std::string test_console_row(int row)
{
    return test_console_text(1, row, kConsoleColumns);
}

std::string test_console_text(int col, int row, int length)
{
    std::string text;
    for (int c = col; c < col + length && c <= kConsoleColumns; c++) {
        text += char(cell(c, row).code);
    }
    return text;
}

uint8_t test_console_code(int col, int row)
{
    return cell(col, row).code;
}

bool test_console_high(int col, int row)
{
    return cell(col, row).high;
}

int test_console_cursor_col()
{
    return console_screen().col;
}

int test_console_cursor_row()
{
    return console_screen().row;
}

bool test_console_cursor_visible()
{
    return console_screen().cursor_visible;
}

std::string test_console_dump()
{
    const Screen& s = console_screen();
    std::string out = "    +" + std::string(kConsoleColumns, '-') + "+\n";
    for (int row = 1; row <= kConsoleRows; row++) {
        char number[8];
        std::snprintf(number, sizeof number, "%3d ", row);
        out += number;
        out += '|';
        std::string marks;
        for (int col = 1; col <= kConsoleColumns; col++) {
            const ScreenCell& c = s.cells[row - 1][col - 1];
            out += cp437_to_utf8(c.code);
            marks += c.high ? '^' : ' ';
        }
        out += "|\n";
        if (marks.find('^') != std::string::npos) out += "     " + marks + "  (high)\n";
    }
    out += "    +" + std::string(kConsoleColumns, '-') + "+\n";
    char cursor[64];
    std::snprintf(cursor, sizeof cursor, "cursor at (%d, %d), %s\n", s.col, s.row,
                  s.cursor_visible ? "shown" : "hidden");
    out += cursor;
    return out;
}

int test_console_present_count()
{
    std::lock_guard<std::mutex> lock(console().mutex);
    return console().presents;
}

int test_console_suspend_count()
{
    std::lock_guard<std::mutex> lock(console().mutex);
    return console().suspends;
}

int test_console_resume_count()
{
    std::lock_guard<std::mutex> lock(console().mutex);
    return console().resumes;
}
