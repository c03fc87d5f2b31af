// SPDX-License-Identifier: GPL-3.0-or-later
// The drive's CPU as a machine on the board (wires/board.h): it joins at its
// own 1 MHz, the board runs it to each moment another machine touches the
// serial lines, and before each of its own accesses to VIA 1 it brings the
// others up to that moment. While the DOS answers and no drive code runs it
// asks for no attention of its own beyond the DOS's timers, so a machine
// with the drive's CPU on its board costs nothing until M-E starts code.
#pragma once

#include <cstdint>

#include "drive/drive_cpu.h"
#include "wires/board.h"

struct DriveCpuOnBoard {
    DriveCpu cpu;
    Board* board = nullptr;
    int board_place = -1;
    uint64_t ticks_per_c64_cycle = 0;
    // Called once when drive code stops the drive (it reached the ROM that
    // is not emulated, or an opcode the core does not know), with the reason.
    void (*on_stop)(void* context, const char* message) = nullptr;
    void* stop_context = nullptr;
    bool stop_told = false;
};

// Attaches `drive` to the board's serial bus as party `party` (drive_cpu_attach,
// `lines` answering for the DOS, attached in cycles of `c64_hz`, or null)
// and puts its CPU on the board at 1 MHz from moment `now`. False when the
// board is full or does not keep both clocks.
bool drive_cpu_join(DriveCpuOnBoard& d, Drive1541& drive, Board& board, SerialLines* lines, int party,
                    uint64_t now, uint64_t c64_hz);
// Drive code asked for outside the lines (a served M-E) starts at `moment`.
void drive_cpu_wake(DriveCpuOnBoard& d, uint64_t moment);
