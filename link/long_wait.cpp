// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/long_wait.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/delay.h"
#include "platform/port.h"

namespace {

// Polls between two looks at the clock. Even on a real port (a few
// microseconds a read) that is well under a millisecond.
constexpr int kPollsPerLook = 64;
constexpr int kKeyLookMs = 50;
constexpr int kMaxStallSeconds = 86400;

void look(LongWait& w, uint8_t status)
{
    const long long now = clock_ms();
    if (w.quiet_since < 0 || status != w.status) {
        w.quiet_since = now;
        w.status = status;
        if (w.shown_seconds >= 0) {
            w.watch->show_notice(nullptr);
            w.shown_seconds = -1;
        }
        return;
    }
    const long long quiet = now - w.quiet_since;
    if (quiet < w.watch->stall_seconds * 1000LL) return;
    const int seconds = int(quiet / 1000);
    if (seconds != w.shown_seconds) {
        char text[64];
        long_wait_text(text, sizeof text, w.task, w.track, seconds);
        w.watch->show_notice(text);
        w.shown_seconds = seconds;
    }
    if (now - w.last_key_look < kKeyLookMs) return;
    w.last_key_look = now;
    // Only once the notice is up: a q typed while the data flows is left for
    // the stop between tracks.
    while (con_kbhit()) {
        const int key = con_getch();
        if (key >= 0 && std::tolower(key) == 'q') {
            w.watch->given_up = true;
            return;
        }
    }
}

}  // namespace

int stall_seconds_from_environment()
{
    const char* text = std::getenv("VORLINK_STALL_SECONDS");
    if (!text || !*text) return kDefaultStallSeconds;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end != '\0' || n < 1 || n > kMaxStallSeconds) return kDefaultStallSeconds;
    return int(n);
}

void long_wait_text(char* out, size_t size, C64Task task, int track, int seconds)
{
    switch (task) {
    case C64Task::reading_track:
        std::snprintf(out, size, "C64 reading track %d for %d s - q stops", track, seconds);
        break;
    case C64Task::writing_track:
        std::snprintf(out, size, "C64 writing track %d for %d s - q stops", track, seconds);
        break;
    case C64Task::formatting_disk:
        std::snprintf(out, size, "C64 formatting the disk for %d s - q stops", seconds);
        break;
    case C64Task::reading_directory:
        std::snprintf(out, size, "C64 reading directory for %d s - q stops", seconds);
        break;
    case C64Task::answering:
    default:
        std::snprintf(out, size, "C64 has not answered for %d s - q stops", seconds);
        break;
    }
}

void sync_wait_text(char* out, size_t size, C64Task task, int seconds)
{
    const char* operation = task == C64Task::reading_track       ? "backup"
                            : task == C64Task::writing_track     ? "restore"
                            : task == C64Task::reading_directory ? "directory"
                                                                 : "operation";
    std::snprintf(out, size, "C64 out of step for %d s - q ends the %s", seconds, operation);
}

void long_wait_start(LongWait& w, LinkWatch* watch, C64Task task, int track, uint8_t status)
{
    w = LongWait{};
    if (!watch || !watch->show_notice) return;
    w.watch = watch;
    w.task = task;
    w.track = track;
    w.status = status;
    w.sleeps = port_sleeping_reads();
}

bool long_wait_poll(LongWait& w, uint8_t status)
{
    if (!w.watch) return true;
    const unsigned sleeps = port_sleeping_reads();
    if (++w.polls < kPollsPerLook && sleeps == w.sleeps) return true;
    w.polls = 0;
    w.sleeps = sleeps;
    look(w, status);
    return !w.watch->given_up;
}

void long_wait_end(LongWait& w)
{
    if (w.watch && w.shown_seconds >= 0) w.watch->show_notice(nullptr);
    w.shown_seconds = -1;
}
