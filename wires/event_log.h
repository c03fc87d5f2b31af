// SPDX-License-Identifier: GPL-3.0-or-later
// The board's event log: every machine on the board (the C64, the drive) and
// the host around them write their events to one log, one line per event, in
// order, flushed at once so that a test can read it while the run goes on.
// The host opens and closes it; a machine holds a pointer (null: no log).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

struct EventLog {
    FILE* file = nullptr;
};

bool event_log_open(EventLog& log, const std::string& path, std::string& error);
void event_log_close(EventLog& log);
void event_log_line(EventLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void event_log_vline(EventLog* log, const char* format, va_list args);
