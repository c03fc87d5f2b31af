// SPDX-License-Identifier: GPL-3.0-or-later
// What the program on the C64 does with the PC's commands: back up the disk
// ('S'), restore one ('M'), send the directory track ('D') and toggle the
// read retries ('T'), each as a fixed exchange of blocks.
#pragma once

#include <atomic>

#include "c64sim/drive.h"
#include "c64sim/faults.h"
#include "c64sim/sim_log.h"

struct CableRegisters;

struct CompanionOptions {
    int sector_delay_ms = 0;  // a pause per sector, to watch the map fill
    FaultDice* dice = nullptr;
    SimLog* log = nullptr;
};

// Serves the PC until `stop` is set: synchronises, then runs one command
// after another.
void companion_run(CableRegisters* cable, Drive& drive, const CompanionOptions& options,
                   const std::atomic<bool>& stop);
