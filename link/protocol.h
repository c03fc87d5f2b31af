// SPDX-License-Identifier: GPL-3.0-or-later
// The link's constants, as both ends speak them: the PC's (link/, vorlink/,
// c64sim's companion) and the C64's (companion/*.s and *.inc, which cannot
// include this file; a test reads their definitions and checks each against
// the one here). The sector record's layout and its status characters have
// their home in image/geometry.h and image/sector_status.h.
#pragma once

#include <cstdint>

// --- The five lines -----------------------------------------------------------

constexpr uint8_t kLinkLinesMask = 0x1F;    // a line value: five bits
constexpr uint8_t kLinkToggle = 0x10;       // bit 4 of a line value: the handshake's toggle
constexpr uint8_t kLinkEchoFlip = 0x0F;     // an echo complements the nibble bits

// The sweep that finds the other end: all 32 line values, then 26, which
// the C64 answers with 0x1F instead of its plain echo.
constexpr int kLinkSweepValues = 32;
constexpr uint8_t kLinkSweepConfirm = 26;
constexpr uint8_t kLinkConfirmAnswer = 0x1F;

// Turning the link round.
constexpr uint8_t kLinkTurnToC64 = 0x1F;    // the PC's step before it sends
constexpr uint8_t kLinkTurnToC64Ok = 0x17;  // the C64's answer: status bit 6 low, the PC may send
constexpr uint8_t kLinkTurnFromC64 = 0x08;  // the PC's first step before it receives
constexpr uint8_t kLinkTurnFromC64Ok = 0x07; // the C64's echo of it: toggle 0

// The receiver's verdict on a block.
constexpr uint8_t kLinkAccept = 0x00;
constexpr uint8_t kLinkReject = 0xFF;

// --- Operations -------------------------------------------------------------

// The command byte that begins each operation.
constexpr uint8_t kCommandBackup = 'S';
constexpr uint8_t kCommandRestore = 'M';
constexpr uint8_t kCommandDirectory = 'D';
constexpr uint8_t kCommandRetries = 'T';  // read retries between 1 and 5

// A backup's and the directory's step byte from the PC: go on, or stop.
constexpr uint8_t kLinkGoOn = 0x00;
constexpr uint8_t kLinkStop = 0xFF;
// A restore's answer for each track: written, else the drive's error code;
// the PC's choice after a write error.
constexpr uint8_t kLinkWritten = 0x00;
constexpr uint8_t kLinkRetry = 'R';
constexpr uint8_t kLinkIgnore = 'I';
constexpr uint8_t kLinkQuit = 'Q';
