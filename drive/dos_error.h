// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS's error state and the message that reading the command channel
// gives: "00, OK,00,00" and a carriage return, the number, the text, the
// track and the sector. Reading the whole message resets it to OK.
#pragma once

#include <cstdint>

#include "drive/drive_log.h"

// Error numbers the drive reports.
constexpr int kErrorOk = 0;
constexpr int kErrorSyntax = 30;            // general
constexpr int kErrorUnknownCommand = 31;
constexpr int kErrorLineTooLong = 32;
constexpr int kErrorNoName = 34;
constexpr int kErrorFileNotOpen = 61;
constexpr int kErrorWriteProtect = 26;
constexpr int kErrorBadName = 33;
constexpr int kErrorWriteFileOpen = 60;
constexpr int kErrorFileNotFound = 62;
constexpr int kErrorFileExists = 63;
constexpr int kErrorDiskFull = 72;
constexpr int kErrorIllegalTrackSector = 66;
constexpr int kErrorNoChannel = 70;
constexpr int kErrorPowerOn = 73;
constexpr int kErrorNotReady = 74;

struct DosError {
    int code = kErrorPowerOn;
    int track = 0, sector = 0;
    char message[48] = {};
    int length = 0;    // bytes in `message`, up to and including the carriage return
    int position = 0;  // the next byte a read of the command channel gives
    // The power-on message in place of this DOS's own (empty: its own), as
    // another drive model or DOS version would give it, whole.
    char power_on[40] = {};
};

// The longest power-on message a replacement may have.
constexpr int kPowerOnMessageMax = 39;

// Sets the error and its message. Every error is logged (not 00 or the
// power-on message).
void dos_set_error(DosError& error, const DriveLog& log, int code, int track = 0, int sector = 0);
// The next byte of the message; `last` is true for its carriage return,
// after which the error is OK again.
uint8_t dos_error_next_byte(DosError& error, const DriveLog& log, bool& last);
