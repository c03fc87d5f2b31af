// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/sim_log.h"

#include <cstdarg>
#include <cstdio>

#include "image/geometry.h"

void sim_log_line(SimLog* log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    event_log_vline(log, format, args);
    va_end(args);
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
