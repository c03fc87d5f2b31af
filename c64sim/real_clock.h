// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the emulated machine to the C64's clock (PAL, or NTSC): after each slice of
// cycles it sleeps until the wall clock has caught up. A machine that falls
// far behind (the host was busy) starts counting afresh instead of racing.
#pragma once

#include <cstdint>

struct RealClock {
    bool enabled = false;
    int64_t start_ns = 0;       // monotonic time at the start of the count
    uint64_t start_cycles = 0;  // the machine's cycles then
    uint64_t next_check = 0;    // the cycle of the next comparison
    uint64_t hz = 985248;       // the machine's cycles a second
};

void real_clock_start(RealClock& clock, bool enabled, uint64_t cycles, uint64_t hz);
// Sleeps while the machine is ahead of the wall clock (checked every slice).
void real_clock_pace(RealClock& clock, uint64_t cycles);
// The monotonic time at which the machine's `cycles` are due, as the pacing
// counts now.
int64_t real_clock_due_ns(const RealClock& clock, uint64_t cycles);
// The monotonic clock in nanoseconds.
int64_t monotonic_ns();
