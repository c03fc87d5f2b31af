// SPDX-License-Identifier: GPL-3.0-or-later
// The test console: a console backend that shows nothing and takes its keys
// from a script, plus ways to read the screen back. A test links it instead
// of the terminal backend and runs the real program code on it.
//
// A key read that would wait on an empty script fails the test loudly: it
// prints "test console: key script ran dry" and the screen to stderr and
// aborts (each test runs in its own process, so only that test fails). A
// test whose keys come from another thread sets an empty-read hook instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Clears the screen model, the key script, the hook, the counters and any
// half-read extended key of the console.
void test_console_reset();

// The key script. Every feed appends; all of them may be called from any
// thread while the program reads keys on another.
void test_console_feed_keys(const std::string& bytes);   // each byte one key
void test_console_feed_line(const std::string& text);    // the bytes, then Enter (13)
void test_console_feed_extended(int scan_code);          // e.g. 72 for the up arrow
void test_console_feed_end_of_input();                   // one end-of-input event
// Keys not yet read by the program (the console's own look-ahead excluded).
int test_console_keys_left();

// Called when a waiting key read finds the script empty. Return true after
// keys may have been added (the read looks again), false to give up (the
// read then fails as a dry script). An empty function removes the hook.
void test_console_set_empty_read_hook(std::function<bool()> hook);
// Called on the program's thread each time the console code shows the
// screen (after every console operation), for tests that answer what the
// screen says without a key read; an empty function removes the hook.
void test_console_set_present_hook(std::function<void()> hook);
// Waits up to `timeout_ms` for a key to be fed; true when one is there. A
// convenient hook body: [] { return test_console_wait_for_key(5000); }
bool test_console_wait_for_key(int timeout_ms);

// The screen. Columns and rows count from 1, as in console.h.
std::string test_console_row(int row);           // the 80 codes of a row
std::string test_console_text(int col, int row, int length);  // part of a row
uint8_t test_console_code(int col, int row);
bool test_console_high(int col, int row);
int test_console_cursor_col();
int test_console_cursor_row();
bool test_console_cursor_visible();
// The whole screen as UTF-8 text for failure messages: 25 numbered rows,
// a marker line under each row with high intensity cells, and the cursor.
std::string test_console_dump();

// How often the console code showed the screen, suspended and resumed.
int test_console_present_count();
int test_console_suspend_count();
int test_console_resume_count();
