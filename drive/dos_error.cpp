// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/dos_error.h"

#include <cstdio>

namespace {

const char* error_text(int code)
{
    switch (code) {
    case 0: return " OK";
    case 20: case 21: case 22: case 23: case 24: case 27: return "READ ERROR";
    case 25: case 28: return "WRITE ERROR";
    case 26: return "WRITE PROTECT ON";
    case 29: return "DISK ID MISMATCH";
    case 30: case 31: case 32: case 33: case 34: return "SYNTAX ERROR";
    case 60: return "WRITE FILE OPEN";
    case 61: return "FILE NOT OPEN";
    case 63: return "FILE EXISTS";
    case 72: return "DISK FULL";
    case 62: return "FILE NOT FOUND";
    case 66: return "ILLEGAL TRACK OR SECTOR";
    case 70: return "NO CHANNEL";
    case 73: return "CBM DOS V2.6 1541";
    case 74: return "DRIVE NOT READY";
    default: return "ERROR";
    }
}

}  // namespace

void dos_set_error(DosError& error, const DriveLog& log, int code, int track, int sector)
{
    error.code = code;
    error.track = track;
    error.sector = sector;
    error.position = 0;
    if (code == kErrorPowerOn && error.power_on[0]) {
        error.length = std::snprintf(error.message, sizeof error.message, "%s\r", error.power_on);
        return;
    }
    int n = std::snprintf(error.message, sizeof error.message, "%02d,%s,%02d,%02d\r", code, error_text(code),
                          track, sector);
    error.length = n < int(sizeof error.message) ? n : int(sizeof error.message) - 1;
    error.position = 0;
    if (code != kErrorOk && code != kErrorPowerOn) drive_log(log, "error %.*s", error.length - 1, error.message);
}

uint8_t dos_error_next_byte(DosError& error, const DriveLog& log, bool& last)
{
    if (error.length == 0) dos_set_error(error, log, error.code, error.track, error.sector);
    const uint8_t byte = uint8_t(error.message[error.position++]);
    last = error.position >= error.length;
    if (last) dos_set_error(error, log, kErrorOk);
    return byte;
}
