// SPDX-License-Identifier: GPL-3.0-or-later
// Full backups and restores through the real vorlink in a terminal against
// c64sim with every fault kind that lets a transfer finish, at a high rate,
// each run with its own disk and seed; write errors answered Retry, Ignore
// and Quit; some runs with vorlink ended mid-operation and started again.
// Every image is checked byte for byte against what its run must give.
//
// With `vorlink64` the far end is vorlink64.prg on the emulated C64 at its
// real clock with the drive answering at once (c64sim --real-speed=cpu),
// on a cable whose lines glitch now and then: glitches are its only fault,
// and nothing is restarted.
//
// Each run draws its disk, its moments and its answers from a generator of
// its own, seeded from the plan's seed and its place in the order, so that
// any one run can be repeated alone (`only`) and gives what it gives in the
// whole plan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SoakPlan {
    int backups = 20;
    int restores = 20;
    int restarts = 4;          // runs (backups and restores in turn) with a restart
    // A restart comes at the first record of a track drawn from this many,
    // track 3 on: the whole disk's worth, or a few early tracks where only
    // the restart itself matters and not how much was done before it.
    int restart_tracks = 28;
    unsigned fault_rate = 4;   // c64sim --fault-rate
    uint32_t seed = 1;
    bool verbose = false;      // a line per run on standard output
    bool vorlink64 = false;    // vorlink64 at the real clock with glitches instead of the built-in far end
    int only = -1;             // run only this one of the plan's runs (counted in the order they come); -1: all
};

struct SoakResult {
    int runs = 0;
    int restarts = 0;
    long faults = 0;           // faults (or glitches) c64sim logged
    int differing = 0;         // images that were not what the run must give
    int failed = 0;            // runs that did not get to the end
    std::vector<std::string> problems;
};

SoakResult run_soak(const SoakPlan& plan);
