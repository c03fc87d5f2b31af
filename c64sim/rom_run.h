// SPDX-License-Identifier: GPL-3.0-or-later
// c64sim with ROM images: the emulated C64 boots its KERNAL and BASIC from
// the reset vector; once BASIC is ready the companion (if any) is put into
// memory as LOAD"...",8,1 leaves it and RUN is typed, then the keys of
// --type. The text screen can be written to a file whenever it stands still,
// and the run can end after a given emulated time.
#pragma once

#include <atomic>
#include <string>

#include "c64/rom_images.h"

struct CableRegisters;
struct EmulatedOptions;
struct Machine;
struct Prg;
struct EventLog;
using SimLog = EventLog;

// Whether BASIC waits at its ready prompt: "READY." on the screen and no
// key in the buffer.
bool rom_basic_ready(const Machine& m);
// Puts `prg` into memory with the pointers LOAD"...",8,1 from BASIC's
// direct mode leaves: the end of the load ($AE/$AF), the start of BASIC's
// variables and arrays ($2D-$32), the load address ($C3/$C4), device 8,
// secondary address 1 and the status byte with end-of-file set.
void rom_place_as_loaded(Machine& m, const Prg& prg);

// Runs the ROM-booted C64 until `stop` is set, --run-for's time has passed
// or the machine stops. Returns the exit status (1 when the machine stopped
// on something it cannot go on from).
int rom_run(const EmulatedOptions& options, CableRegisters* cable, SimLog* log, const std::atomic<bool>& stop,
            std::atomic<bool>& nmi);
