// SPDX-License-Identifier: GPL-3.0-or-later
#include "wires/event_log.h"

#include <cerrno>
#include <cstring>

bool event_log_open(EventLog& log, const std::string& path, std::string& error)
{
    log.file = std::fopen(path.c_str(), "w");
    if (!log.file) {
        error = "cannot write the log " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void event_log_close(EventLog& log)
{
    if (log.file) std::fclose(log.file);
    log.file = nullptr;
}

void event_log_vline(EventLog* log, const char* format, va_list args)
{
    if (!log || !log->file) return;
    std::vfprintf(log->file, format, args);
    std::fputc('\n', log->file);
    std::fflush(log->file);
}

void event_log_line(EventLog* log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    event_log_vline(log, format, args);
    va_end(args);
}
