// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/timing.h"

#include <cstdlib>

namespace {

uint32_t steps_and_settle_us(int half_tracks)
{
    if (half_tracks == 0) return 0;
    const uint32_t interrupts = uint32_t(half_tracks) + kDriveTiming.settle_interrupts;
    return interrupts * kDriveTiming.controller_interrupt_us;
}

}  // namespace

uint32_t seek_us(int from, int to)
{
    return steps_and_settle_us(2 * std::abs(to - from));
}

uint32_t bump_us()
{
    return steps_and_settle_us(kDriveTiming.bump_half_tracks);
}

uint32_t motor_run_on_us()
{
    return kDriveTiming.motor_run_on_interrupts * kDriveTiming.controller_interrupt_us;
}
