// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/drive_cpu_board.h"

#include "drive/timing.h"

namespace {

// The latest C64 cycle at or before `moment`: the drive never runs an access
// past the moment it is asked to reach.
uint64_t c64_cycle_at(const DriveCpuOnBoard& d, uint64_t moment) { return moment / d.ticks_per_c64_cycle; }

uint64_t moment_of(const DriveCpuOnBoard& d, uint64_t c64_cycle)
{
    if (c64_cycle == kNoDeadline) return kBoardNever;
    return c64_cycle * d.ticks_per_c64_cycle;
}

uint64_t run_on_board(void* context, uint64_t moment)
{
    DriveCpuOnBoard& d = *static_cast<DriveCpuOnBoard*>(context);
    const uint64_t next = drive_cpu_run_to(d.cpu, c64_cycle_at(d, moment));
    if (d.cpu.state == DriveCpuState::stopped && !d.stop_told) {
        d.stop_told = true;
        if (d.on_stop) d.on_stop(d.stop_context, d.cpu.stop_message);
    }
    return moment_of(d, next);
}

void sync_board(void* context, uint64_t c64_cycle)
{
    DriveCpuOnBoard& d = *static_cast<DriveCpuOnBoard*>(context);
    board_sync(*d.board, d.board_place, moment_of(d, c64_cycle));
}

}  // namespace

bool drive_cpu_join(DriveCpuOnBoard& d, Drive1541& drive, Board& board, SerialLines* lines, int party,
                    uint64_t now, uint64_t c64_hz)
{
    if (board.ticks_per_second % c64_hz != 0 || board.ticks_per_second % kDriveCpuHz != 0) return false;
    d.board = &board;
    d.ticks_per_c64_cycle = board.ticks_per_second / c64_hz;
    drive_cpu_attach(d.cpu, drive, board.serial, lines, party, c64_cycle_at(d, now), c64_hz);
    d.cpu.sync = sync_board;
    d.cpu.sync_context = &d;
    d.board_place = board_add(board, kDriveCpuHz, &d.cpu.cpu.cycles, run_on_board, &d);
    return d.board_place >= 0;
}

void drive_cpu_wake(DriveCpuOnBoard& d, uint64_t moment)
{
    if (d.board) board_wake(*d.board, d.board_place, moment);
}
