// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's event log: one line per event, in order, flushed at once so
// that a test can read it while the simulator runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct SimLog {
    FILE* file = nullptr;
};

bool sim_log_open(SimLog& log, const std::string& path, std::string& error);
void sim_log_close(SimLog& log);
void sim_log_line(SimLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "pc>c64 1 53 accepted", "c64>pc 261 t=1 s=0 st=2b rejected": a block with
// its direction, length and bytes (a sector record as track, sector and
// status only) and whether it was accepted.
void sim_log_block(SimLog* log, bool from_pc, const uint8_t* bytes, int length, bool accepted);
