// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/sim_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "image/geometry.h"

bool sim_log_open(SimLog& log, const std::string& path, std::string& error)
{
    log.file = std::fopen(path.c_str(), "w");
    if (!log.file) {
        error = "cannot write the log " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void sim_log_close(SimLog& log)
{
    if (log.file) std::fclose(log.file);
    log.file = nullptr;
}

void sim_log_line(SimLog* log, const char* format, ...)
{
    if (!log || !log->file) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(log->file, format, args);
    va_end(args);
    std::fputc('\n', log->file);
    std::fflush(log->file);
}

void sim_log_block(SimLog* log, bool from_pc, const uint8_t* bytes, int length, bool accepted)
{
    if (!log || !log->file) return;
    const char* direction = from_pc ? "pc>c64" : "c64>pc";
    const char* verdict = accepted ? "accepted" : "rejected";
    if (length == kRecordSize) {
        sim_log_line(log, "%s %d t=%d s=%d st=%02x %s", direction, length, bytes[kRecordTrack],
                     bytes[kRecordSector], bytes[kRecordStatus], verdict);
        return;
    }
    std::string hex;
    char two[4];
    for (int i = 0; i < length; i++) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        if (i) hex += ' ';
        hex += two;
    }
    sim_log_line(log, "%s %d %s %s", direction, length, hex.c_str(), verdict);
}
