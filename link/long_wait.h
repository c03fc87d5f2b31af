// SPDX-License-Identifier: GPL-3.0-or-later
// A wait on the C64's lines that never goes silent. The waits of the link
// are unbounded, as a track's write or a sector read with retries may take
// many seconds on a real drive; but once the lines have not changed for a
// while, the person is told what the C64 is busy with, for how long, and
// that q stops. q then gives up on the C64: the operation in hand ends and
// the program synchronises afresh.
//
// The watch costs nothing measurable: it looks at the clock once per run of
// polls (and after every poll that slept on the virtual cable), and at the
// keyboard only while the notice shows, at least every 100 ms.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kDefaultStallSeconds = 5;

// What the PC waits on the C64 for, as the notice names it.
enum class C64Task { answering, reading_track, writing_track, formatting_disk, reading_directory };

// Shared by a connection and the operations' copies of it.
struct LinkWatch {
    // Shows the notice (text) or erases it (nullptr). Without it nothing is
    // shown and nothing is given up: the waits are as silent as the bare
    // protocol makes them.
    void (*show_notice)(const char* text) = nullptr;
    int stall_seconds = kDefaultStallSeconds;
    // Set when the person pressed q at the notice. The copies of the
    // connection then refuse every block; the owner synchronises afresh and
    // clears it.
    bool given_up = false;
};

// The threshold VORLINK_STALL_SECONDS sets (a whole number, 1 to 86400),
// else the default.
int stall_seconds_from_environment();

// The notice for a wait of `seconds` on `task` (about `track`).
void long_wait_text(char* out, size_t size, C64Task task, int track, int seconds);

// The notice of a synchronisation inside an operation that has not come
// about for `seconds`: it names what q ends.
void sync_wait_text(char* out, size_t size, C64Task task, int seconds);

// One wait, from its first poll to its end.
struct LongWait {
    LinkWatch* watch = nullptr;
    C64Task task = C64Task::answering;
    int track = 0;
    uint8_t status = 0;           // the lines as the last look saw them
    int polls = 0;                // polls since the last look
    unsigned sleeps = 0;          // the port's sleeping reads at the last look
    long long quiet_since = -1;   // when the lines were last seen to change (ms)
    long long last_key_look = 0;
    int shown_seconds = -1;       // the seconds the notice shows; -1: none shown
};

void long_wait_start(LongWait& w, LinkWatch* watch, C64Task task, int track, uint8_t status);
// After each poll that did not end the wait, with its reading. False once
// the person has given up.
bool long_wait_poll(LongWait& w, uint8_t status);
// The wait is over: a notice shown is erased.
void long_wait_end(LongWait& w);
