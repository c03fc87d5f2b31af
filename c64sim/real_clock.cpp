// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/real_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include "c64/timing.h"

namespace {

// About a quarter of a millisecond: fine enough to answer the PC's 1 ms
// sweep in time, coarse enough that the sleeps cost little.
constexpr uint64_t kSliceCycles = 250;
constexpr int64_t kGiveUpBehindNs = 100 * 1000000LL;

}  // namespace

int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void real_clock_start(RealClock& clock, bool enabled, uint64_t cycles, uint64_t hz)
{
    clock.enabled = enabled;
    clock.hz = hz;
    clock.start_ns = monotonic_ns();
    clock.start_cycles = cycles;
    clock.next_check = cycles + kSliceCycles;
    // The machine's waits are a few microseconds to a quarter of a
    // millisecond: the kernel's default slack of 50 us on each wake-up
    // would make it see the PC late.
    if (enabled) prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
}

int64_t real_clock_due_ns(const RealClock& clock, uint64_t cycles)
{
    const uint64_t run = cycles - clock.start_cycles;
    return clock.start_ns + int64_t(run / clock.hz) * 1000000000LL +
           int64_t((run % clock.hz) * 1000000000ULL / clock.hz);
}

void real_clock_pace(RealClock& clock, uint64_t cycles)
{
    if (!clock.enabled || cycles < clock.next_check) return;
    clock.next_check = cycles + kSliceCycles;
    const int64_t due = real_clock_due_ns(clock, cycles);
    const int64_t now = monotonic_ns();
    if (now < due) {
        timespec ts{time_t(due / 1000000000LL), long(due % 1000000000LL)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    } else if (now - due > kGiveUpBehindNs) {
        clock.start_ns = now;
        clock.start_cycles = cycles;
    }
}
