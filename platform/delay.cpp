// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/delay.h"

#include <cerrno>
#include <ctime>

namespace {

long long now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace

void delay_ms(int ms)
{
    // Sleep to an absolute deadline so that an interrupted or early wake-up
    // never makes the wait shorter than asked.
    const long long deadline = now_ns() + ms * 1000000LL;
    timespec until{time_t(deadline / 1000000000LL), long(deadline % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

long long clock_ms()
{
    return now_ns() / 1000000LL;
}
