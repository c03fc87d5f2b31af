// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's side of the board's event log (wires/event_log.h): the
// names the simulator and its tests use, and the line of a block on the
// cable, which only the simulator knows how to read.
#pragma once

#include <cstdint>
#include <string>

#include "wires/event_log.h"

using SimLog = EventLog;

inline bool sim_log_open(SimLog& log, const std::string& path, std::string& error)
{
    return event_log_open(log, path, error);
}
inline void sim_log_close(SimLog& log) { event_log_close(log); }
void sim_log_line(SimLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "pc>c64 1 53 accepted", "c64>pc 261 t=1 s=0 st=2b rejected": a block with
// its direction, length and bytes (a sector record as track, sector and
// status only) and whether it was accepted.
void sim_log_block(SimLog* log, bool from_pc, const uint8_t* bytes, int length, bool accepted);
