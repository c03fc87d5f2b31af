// SPDX-License-Identifier: GPL-3.0-or-later
// How an operation ended, told on the status line while its track map stays
// on the screen; the next key returns to the menu.
#pragma once

#include <chrono>

// What an operation counts as it goes: the sectors whose status character
// is "+" (read or written without remark) and those with any other, and
// when it began to move sectors.
struct OperationTally {
    int ok = 0;
    int other = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

void tally_status(OperationTally& tally, unsigned char status);

// Shows "<operation> <pair>: <outcome> [any key]" on the status line and
// waits for a key (or the end of input). The pair is named by the last part
// of `d64path` without its extension, shortened at its start when the line
// would not fit.
void show_summary(const char* operation, const char* d64path, const char* outcome);

// The outcome of a run that went through: "683 ok 0 other 95s".
void format_counts(char* out, int size, const OperationTally& tally);
