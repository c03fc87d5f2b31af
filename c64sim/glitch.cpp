// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/glitch.h"

#include "c64/timing.h"

static_assert(kLongestGlitchCycles == kPalCpuHz / 1000, "a glitch lasts about a millisecond at most");

namespace {

constexpr uint64_t kShortestGlitch = 3;                // cycles
constexpr uint64_t kLongestGlitch = kLongestGlitchCycles;
constexpr int kLines = 5;

uint64_t draw(std::mt19937& rng, uint64_t low, uint64_t high)
{
    return low + uint64_t(rng()) % (high - low + 1);
}

}  // namespace

void glitcher_init(Glitcher& g, bool enabled, uint32_t seed, uint64_t now, double longest_gap_seconds)
{
    g = Glitcher{};
    g.enabled = enabled;
    g.rng.seed(seed);
    g.longest_gap = uint64_t(longest_gap_seconds * kPalCpuHz);
    if (g.longest_gap < 10) g.longest_gap = 10;
    g.shortest_gap = g.longest_gap / 10;
    if (enabled) g.next_start = now + draw(g.rng, g.shortest_gap, g.longest_gap);
}

uint64_t glitcher_next_event(const Glitcher& g)
{
    if (!g.enabled) return UINT64_MAX;
    return g.active ? g.end : g.next_start;
}

bool glitcher_advance(Glitcher& g, uint64_t now)
{
    if (!g.enabled) return false;
    if (g.active) {
        if (now < g.end) return false;
        g.active = false;
        g.to_c64_flip = g.to_pc_flip = 0;
        g.next_start = now + draw(g.rng, g.shortest_gap, g.longest_gap);
        return true;
    }
    if (now < g.next_start) return false;
    const uint8_t line = uint8_t(1u << (g.rng() % kLines));
    if (g.rng() % 2) g.to_c64_flip = line;
    else g.to_pc_flip = line;
    g.active = true;
    g.end = now + draw(g.rng, kShortestGlitch, kLongestGlitch);
    return true;
}
