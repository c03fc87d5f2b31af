// SPDX-License-Identifier: GPL-3.0-or-later
// The board: the wires the machines meet on and the one clock they keep.
//
// Time base. A moment is a count of ticks since power-on, with as many ticks
// a second as the least common multiple of every clock on the board, so that
// each machine's cycles are a whole number of ticks and nothing is rounded:
//   PAL C64 985248 Hz with the drive's 1 MHz: 30 789 000 000 ticks a second,
//     31250 ticks a C64 cycle, 30789 a drive cycle; 64 bits last 19 years.
//   NTSC C64 1022727 Hz with 1 MHz: 1 022 727 000 000 ticks a second,
//     1 000 000 a C64 cycle, 1 022 727 a drive cycle; 64 bits last 208 days.
// A machine that keeps time in microseconds (the drive's line-level side
// before it has a CPU) joins with the board's own rate and counts ticks.
//
// Machines. Each machine on the board keeps its own cycle count, which the
// board reads to know the moment it has reached. One machine, the lead, is
// run by the host (the C64, stepped instruction by instruction); every other
// one gives a `run_to` hook: "run from where you are to moment T, and tell
// me the moment you next need attention" (kBoardNever: only a change on a
// line you watch wakes you). A machine run to T may end a little past it
// (within its last instruction); what it does at a moment after T it must not
// show on the lines before T. Run to a moment it has reached already, it
// looks at the lines again where it is (another machine may have changed
// them at that moment) and says its next moment again.
//
// Meeting on the wires. The machines meet only through the wires: the serial
// bus here (wires/serial_bus.h) and, for the C64, the cable's lines
// (wires/cable_lines.h). Before a machine reads or changes a shared line at
// moment T it calls board_sync: every other machine behind T is first run up
// to T, so it has answered every change before T and its own changes before T
// are on the lines; after changing a line the machine calls it again, so the
// others answer at T. A machine ahead of T only looks at the lines again; one
// that is running now (the one whose run called board_sync) is left as it
// is: its lines have not changed since its last access, which synced the
// others then.
//
// The host calls board_run_due after each step of the lead, so that a
// machine whose next moment has come runs then, not only at the next access.
//
// A machine with a CPU joins as, for example, the drive would:
//   place = board_add(board, kDriveCpuHz, &cpu.cycles, drive_run_to, &drive);
// its drive_run_to(T) steps the CPU while board_moment(board, place,
// cpu.cycles) < T and returns the moment of its next cycle (a CPU always
// needs attention) or, while it waits for an interrupt only, the moment its
// next timer ends; before each access to a shared line it calls
// board_sync(board, place, board_moment(board, place, cycle of the access)).
//
// The served KERNAL's calls. With the served KERNAL the C64 uses no serial
// lines: its calls go over the served bus (wires/served_bus.h) to the drive
// behind it (drive/served_drive.h), which keeps the board's time. At the
// real speed the drive is busy from each call for as long as a 1541 takes,
// and the C64's routine returns at the moment the reply says the drive is
// done, as the KERNAL's routine waits out the drive's handshake; so the C64's
// clock still advances by the whole of each call's time at once. Otherwise
// the drive answers at once, which keeps the quick default quick.
#pragma once

#include <cstdint>

#include "wires/serial_bus.h"

constexpr uint64_t kBoardNever = UINT64_MAX;
constexpr int kBoardMachines = 4;

using BoardRunTo = uint64_t (*)(void* context, uint64_t moment);

struct BoardMachine {
    uint64_t ticks_per_cycle = 0;
    const uint64_t* cycles = nullptr;  // the machine's own cycle count
    BoardRunTo run_to = nullptr;       // null: the lead, run by the host
    void* context = nullptr;
    uint64_t next = kBoardNever;       // when it next needs attention
    bool running = false;              // inside its run_to now
};

struct Board {
    uint64_t ticks_per_second = 0;
    SerialBus serial;
    BoardMachine machines[kBoardMachines];
    int count = 0;
    uint64_t next = kBoardNever;  // the earliest next moment of any machine
};

// A board for machines with the clocks `hz` (`count` of them, each > 0).
void board_init(Board& b, const uint64_t* hz, int count);
// Puts a machine with clock `hz` (one of board_init's) on the board; its
// cycle count is `*cycles`. Returns its place, or -1 when the board is full
// or `hz` does not divide the board's ticks.
int board_add(Board& b, uint64_t hz, const uint64_t* cycles, BoardRunTo run_to, void* context);

// The moment of cycle `cycles` of the machine at `place`, and the first of
// its cycles at or after `moment`.
uint64_t board_moment(const Board& b, int place, uint64_t cycles);
uint64_t board_cycle_at(const Board& b, int place, uint64_t moment);
// The moment the machine at `place` has reached.
uint64_t board_reached(const Board& b, int place);
// Ticks in `us` microseconds (rounded up when a tick is not a whole
// fraction of a microsecond).
uint64_t board_ticks_of_us(const Board& b, uint64_t us);

// Brings every other machine up to `moment` before the machine at `place`
// touches a shared line then.
void board_sync(Board& b, int place, uint64_t moment);
// The machine at `place` has work from outside the lines (a served call
// gave it some) and needs attention from `moment` on.
void board_wake(Board& b, int place, uint64_t moment);
// Runs the machines whose next moment is at or before `moment` to it, the
// earliest first.
void board_run_due(Board& b, uint64_t moment);
// Whether a machine is due by the time the machine at `place` has reached:
// the host asks after every step of the lead, so it is kept inline.
inline bool board_due(const Board& b, int place)
{
    return b.next != kBoardNever && b.next <= *b.machines[place].cycles * b.machines[place].ticks_per_cycle;
}
