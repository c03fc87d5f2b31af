// SPDX-License-Identifier: GPL-3.0-or-later
// What the program on the C64 does with the PC's commands: back up the disk
// ('S'), restore one ('M'), send the directory track ('D') and toggle the
// read retries ('T'), each as a fixed exchange of blocks. The disk is the
// emulated 1541's, reached through its DOS as vorlink64 reaches it
// (dos_client.h).
#pragma once

#include <atomic>

#include "c64sim/faults.h"
#include "c64sim/sim_log.h"

struct CableRegisters;
struct Drive1541;

struct CompanionOptions {
    int sector_delay_ms = 0;  // a pause per sector, to watch the map fill
    int sector_delay_blocks = 0;  // the pause for the first this many sectors only (0: for every one)
    bool drive_real_time = false;  // the drive's calls take as long as on a 1541
    FaultDice* dice = nullptr;
    SimLog* log = nullptr;
    bool drive_lines = true;  // the drive's own lines (each block, format, error) go into the log too
};

// Serves the PC until `stop` is set: synchronises, then runs one command
// after another. `drive` is device 8 on the serial bus; nullptr: the drive
// is switched off, and nobody answers.
void companion_run(CableRegisters* cable, Drive1541* drive, const CompanionOptions& options,
                   const std::atomic<bool>& stop);
