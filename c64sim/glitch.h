// SPDX-License-Identifier: GPL-3.0-or-later
// Glitches on the cable: now and then one of the ten lines shows the wrong
// level for a short time, as a loose plug or a noisy line would make it.
// Moments, lines, directions and lengths are drawn from a seed, so a run can
// be repeated; the lengths go from a few cycles up to about a millisecond,
// the gaps between them from a tenth of the longest gap up to it (1 s unless
// asked otherwise: a longer gap gives fewer glitches over the same run).
#pragma once

#include <cstdint>
#include <random>

struct Glitcher {
    bool enabled = false;
    std::mt19937 rng;
    uint64_t shortest_gap = 0;         // cycles between one glitch's end and the next start ...
    uint64_t longest_gap = 0;          // ... at most
    uint64_t next_start = UINT64_MAX;  // cycle at which the next glitch begins
    uint64_t end = 0;                  // cycle at which the present one ends
    bool active = false;
    uint8_t to_c64_flip = 0;   // XOR on the five lines the C64 reads (port A bits 0-4)
    uint8_t to_pc_flip = 0;    // XOR on the five lines the PC reads (port B bits 0-4)
};

// The longest glitch, in the C64's cycles (about a millisecond).
constexpr uint64_t kLongestGlitchCycles = 985;

// The longest gap between glitches by default, in seconds.
constexpr double kDefaultGlitchGapSeconds = 1.0;

void glitcher_init(Glitcher& g, bool enabled, uint32_t seed, uint64_t now,
                   double longest_gap_seconds = kDefaultGlitchGapSeconds);
// The cycle of the next start or end, UINT64_MAX when glitches are off.
uint64_t glitcher_next_event(const Glitcher& g);
// Starts or ends a glitch when its cycle has come; true when the lines changed.
bool glitcher_advance(Glitcher& g, uint64_t now);
