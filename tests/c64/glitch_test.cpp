// SPDX-License-Identifier: GPL-3.0-or-later
// Cable glitches: short, seeded, on any of the ten lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "c64sim/glitch.h"
#include "c64/timing.h"

namespace {

struct Glitch {
    uint64_t start, length;
    uint8_t to_c64, to_pc;
    bool operator==(const Glitch& o) const
    {
        return start == o.start && length == o.length && to_c64 == o.to_c64 && to_pc == o.to_pc;
    }
};

std::vector<Glitch> glitches(uint32_t seed, int count, double longest_gap_seconds = kDefaultGlitchGapSeconds)
{
    Glitcher g;
    glitcher_init(g, true, seed, 0, longest_gap_seconds);
    std::vector<Glitch> out;
    while (int(out.size()) < count) {
        const uint64_t at = glitcher_next_event(g);
        EXPECT_TRUE(glitcher_advance(g, at));
        EXPECT_TRUE(g.active);
        Glitch one{at, g.end - at, g.to_c64_flip, g.to_pc_flip};
        out.push_back(one);
        EXPECT_TRUE(glitcher_advance(g, g.end));
        EXPECT_FALSE(g.active);
        EXPECT_EQ(g.to_c64_flip | g.to_pc_flip, 0) << "the line is back when the glitch is over";
    }
    return out;
}

TEST(GlitchTest, OneLineAtATimeForAFewCyclesUpToAMillisecondRepeatably)
{
    const std::vector<Glitch> run = glitches(7, 400);
    std::set<std::pair<bool, uint8_t>> lines;
    for (const Glitch& g : run) {
        EXPECT_GE(g.length, 3u);
        EXPECT_LE(g.length, kPalCpuHz / 1000);
        EXPECT_TRUE((g.to_c64 == 0) != (g.to_pc == 0)) << "exactly one direction";
        const uint8_t flip = g.to_c64 | g.to_pc;
        EXPECT_EQ(flip & (flip - 1), 0) << "exactly one line";
        EXPECT_EQ(flip & ~0x1F, 0);
        lines.insert({g.to_c64 != 0, flip});
    }
    EXPECT_EQ(lines.size(), 10u) << "every line of both directions gets its turn";
    EXPECT_EQ(glitches(7, 50), std::vector<Glitch>(run.begin(), run.begin() + 50)) << "the seed repeats the run";
    EXPECT_NE(glitches(8, 50), std::vector<Glitch>(run.begin(), run.begin() + 50));

    Glitcher off;
    glitcher_init(off, false, 7, 0);
    EXPECT_EQ(glitcher_next_event(off), UINT64_MAX);
}

// Each glitch starts a tenth of the longest gap up to the whole of it after
// the one before ended: 0.1 s to 1 s by default, fewer glitches with a
// longer gap, the same lines and lengths.
TEST(GlitchTest, GapsLieBetweenATenthOfTheLongestAndTheLongest)
{
    for (double longest : {kDefaultGlitchGapSeconds, 10.0}) {
        const std::vector<Glitch> run = glitches(7, 200, longest);
        const uint64_t high = uint64_t(longest * kPalCpuHz), low = high / 10;
        uint64_t previous_end = 0, shortest = UINT64_MAX, longest_seen = 0;
        for (const Glitch& g : run) {
            const uint64_t gap = g.start - previous_end;
            shortest = std::min(shortest, gap);
            longest_seen = std::max(longest_seen, gap);
            previous_end = g.start + g.length;
            EXPECT_LE(g.length, kPalCpuHz / 1000);
        }
        EXPECT_GE(shortest, low) << longest;
        EXPECT_LE(longest_seen, high) << longest;
        EXPECT_LT(shortest, low + (high - low) / 10) << "gaps reach down near the shortest";
        EXPECT_GT(longest_seen, high - (high - low) / 10) << "gaps reach up near the longest";
    }
}

}  // namespace
