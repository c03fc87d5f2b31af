#include "drive/drive_log.h"

#include <cstdarg>
#include <cstdio>

void drive_log(const DriveLog& log, const char* format, ...)
{
    if (!log.line) return;
    // Every line says that it comes from the drive, for a log the machine
    // shares with its other parts.
    char text[200] = "drive: ";
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + 7, sizeof text - 7, format, args);
    va_end(args);
    log.line(log.context, text);
}
