// SPDX-License-Identifier: GPL-3.0-or-later
// The 1541 behind the served KERNAL's calls (wires/served_bus.h), on the
// board's clock. At the real speed the drive is busy from each call's moment
// for as long as a 1541 takes with it (its bytes on the serial bus and the
// DOS's work that the call sets off), a call that comes while it is busy
// waits for it, and the reply says the moment it is done; otherwise it
// answers at once, so the quick default stays quick.
#pragma once

#include <cstdint>

#include "wires/board.h"
#include "wires/served_bus.h"

struct Drive1541;

struct ServedDrive {
    Drive1541* drive = nullptr;
    Board* board = nullptr;
    int board_place = -1;
    bool real_time = false;
    uint64_t now = 0;         // the moment it has reached, in the board's ticks
    uint64_t busy_until = 0;  // busy with the last call until this moment
    // The drive's own CPU on the same board (-1: none): it is brought up to
    // each call's moment first, and woken when a call asks for drive code.
    // While drive code runs the DOS does not answer: every call finds a
    // silent bus, as the KERNAL would (device not present, time-outs).
    int cpu_place = -1;
};

// Puts `drive` on `board` behind the served bus from moment `now`; false
// when the board is full.
bool served_drive_join(ServedDrive& s, Drive1541& drive, Board& board, bool real_time, uint64_t now);
// The drive's CPU at `place` on the same board (drive/drive_cpu_board.h).
void served_drive_use_cpu(ServedDrive& s, int place);
// The served bus that reaches it.
ServedBus served_drive_bus(ServedDrive& s);
