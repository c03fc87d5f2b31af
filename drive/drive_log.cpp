// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/drive_log.h"

#include <cstdarg>
#include <cstdio>

void drive_log(const DriveLog& log, const char* format, ...)
{
    if (!log.line) return;
    char text[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log.line(log.context, text);
}
