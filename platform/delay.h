// SPDX-License-Identifier: GPL-3.0-or-later
// Waits that the cable link times itself with.
#pragma once

// Waits at least `ms` milliseconds (measured on the monotonic clock) without
// keeping a processor busy.
void delay_ms(int ms);

// The monotonic clock in milliseconds, for measuring how long a wait lasts.
long long clock_ms();
