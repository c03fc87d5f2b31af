// SPDX-License-Identifier: GPL-3.0-or-later
#include "wires/board.h"

namespace {

uint64_t gcd(uint64_t a, uint64_t b)
{
    while (b) {
        const uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

void find_next(Board& b)
{
    b.next = kBoardNever;
    for (int i = 0; i < b.count; i++)
        if (b.machines[i].run_to && b.machines[i].next < b.next) b.next = b.machines[i].next;
}

// Runs the machine at `place` to `moment` (one already there looks at the
// lines again), unless it is the lead or running now; true when it ran.
bool run_machine(Board& b, int place, uint64_t moment)
{
    BoardMachine& m = b.machines[place];
    if (!m.run_to || m.running) return false;
    m.running = true;
    m.next = m.run_to(m.context, moment);
    m.running = false;
    return true;
}

}  // namespace

void board_init(Board& b, const uint64_t* hz, int count)
{
    b = Board{};
    uint64_t ticks = 1;
    for (int i = 0; i < count; i++) ticks = ticks / gcd(ticks, hz[i]) * hz[i];
    b.ticks_per_second = ticks;
}

int board_add(Board& b, uint64_t hz, const uint64_t* cycles, BoardRunTo run_to, void* context)
{
    if (b.count == kBoardMachines || hz == 0 || b.ticks_per_second % hz != 0) return -1;
    BoardMachine& m = b.machines[b.count];
    m = BoardMachine{};
    m.ticks_per_cycle = b.ticks_per_second / hz;
    m.cycles = cycles;
    m.run_to = run_to;
    m.context = context;
    m.next = run_to ? 0 : kBoardNever;  // a new machine looks at the lines once
    b.count++;
    find_next(b);
    return b.count - 1;
}

uint64_t board_moment(const Board& b, int place, uint64_t cycles)
{
    return cycles * b.machines[place].ticks_per_cycle;
}

uint64_t board_cycle_at(const Board& b, int place, uint64_t moment)
{
    const uint64_t per = b.machines[place].ticks_per_cycle;
    return moment / per + (moment % per ? 1 : 0);
}

uint64_t board_reached(const Board& b, int place)
{
    return board_moment(b, place, *b.machines[place].cycles);
}

uint64_t board_ticks_of_us(const Board& b, uint64_t us)
{
    if (b.ticks_per_second % 1000000 == 0) return us * (b.ticks_per_second / 1000000);
    const unsigned __int128 ticks = (unsigned __int128)us * b.ticks_per_second + 999999;
    return uint64_t(ticks / 1000000);
}

void board_sync(Board& b, int place, uint64_t moment)
{
    bool ran = false;
    for (int i = 0; i < b.count; i++)
        if (i != place) ran |= run_machine(b, i, moment);
    if (ran) find_next(b);  // only a run changes a machine's next moment
}

void board_wake(Board& b, int place, uint64_t moment)
{
    BoardMachine& m = b.machines[place];
    if (!m.run_to || m.next <= moment) return;
    m.next = moment;
    find_next(b);
}

void board_run_due(Board& b, uint64_t moment)
{
    if (b.next > moment) return;
    bool ran[kBoardMachines] = {};
    for (;;) {
        int earliest = -1;
        for (int i = 0; i < b.count; i++) {
            const BoardMachine& m = b.machines[i];
            if (!ran[i] && m.run_to && m.next <= moment && (earliest < 0 || m.next < b.machines[earliest].next))
                earliest = i;
        }
        if (earliest < 0) break;
        ran[earliest] = true;
        run_machine(b, earliest, moment);
    }
    find_next(b);
}
