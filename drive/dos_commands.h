// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS's commands: the line sent to the command channel (as the OPEN
// name or written to it) runs when the channel is unlistened; an OPEN of any
// other channel takes its name from the same line. Each returns how long a
// 1541 takes for it, in microseconds, and leaves its result in the error
// state.
#pragma once

#include <cstdint>

struct Drive1541;

// Runs the command line collected in RAM: I, N:, V, U1/UA, U2/UB, UI, UJ,
// B-R, B-W, B-P, M-R, M-W.
uint32_t dos_execute_command(Drive1541& drive);
// Opens data channel `channel` with the name collected in RAM: "#" for any
// free buffer, "#n" for buffer n.
uint32_t dos_open_channel(Drive1541& drive, int channel);
