// SPDX-License-Identifier: GPL-3.0-or-later
// The link's clock for the tests of its long waits, whose seconds then pass
// at once. A program linked with -Wl,--wrap=_Z8clock_msv
// -Wl,--wrap=_Z8delay_msi and with this library gets the link's clock_ms()
// and delay_ms() from here: every look at the clock moves it on by a
// millisecond and every pause by its length, so that a wait of seconds takes
// some thousands of polls instead of seconds, and the notices come at the
// same polls on every run.
#include <atomic>

namespace {

std::atomic<long long> now_ms{0};

}  // namespace

// long long clock_ms(): a look moves the clock on by a millisecond, so that
// a loop that only polls and looks still sees its time pass.
extern "C" long long __wrap__Z8clock_msv() { return now_ms.fetch_add(1) + 1; }

// void delay_ms(int ms): the pause passes at once.
extern "C" void __wrap__Z8delay_msi(int ms)
{
    if (ms > 0) now_ms.fetch_add(ms);
}
