// SPDX-License-Identifier: GPL-3.0-or-later
// c64sim's emulated mode: a C64 with CIA 1 on the cable and a 1541 on its
// serial bus runs a real companion program (a .prg file) instead of the
// native simulator's built-in one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct CableRegisters;
struct EventLog;
using SimLog = EventLog;
struct Machine;
struct MachineOptions;

struct EmulatedOptions {
    std::string program;       // the .prg file (may be empty with ROM images)
    long start = -1;           // where to start; -1: the SYS address of its BASIC line, else its load address
    bool real_speed = false;       // the C64 at the PAL clock
    bool drive_real_time = false;  // ... and the drive taking as long as a 1541
    bool glitches = false;
    uint32_t seed = 1;
    double glitch_gap_seconds = 1.0;  // the longest emulated time between two glitches
    std::string keys;          // typed into the keyboard buffer
    std::string disk;          // the drive's D64 image; empty: the sample disk
    bool write_protect = false;
    bool drive_off = false;    // no device 8 on the serial bus: the drive is switched off
    int sector_delay_ms = 0;   // a pause per block the drive reads or writes
    int sector_delay_blocks = 0;  // the pause for the first this many blocks only (0: for every one)
    // ROM images: with a KERNAL the C64 boots them instead of serving its calls.
    std::string kernal, basic, chargen;
    std::string screen;        // the text screen's file; empty: none
    double run_for_seconds = -1;  // end after this much emulated time; < 0: no end
    bool ntsc = false;         // an NTSC C64 (its clock and its VIC) in place of a PAL one
    std::string dos_message;   // the drive's power-on message in place of its own (empty: its own)
};

// Checks what can be checked before the cable exists (the program file, the
// disk, the ROM images, the keys to type). False with `error` set.
bool emulated_check(const EmulatedOptions& options, std::string& error);
// Logs a finished run's emulated time and gives its exit status: 1 (said on
// standard error) when the machine stopped on something it cannot go on
// from, else 0.
int emulated_report_end(SimLog* log, const Machine& m);

// Runs the program until it returns into BASIC, the machine stops, or `stop`
// is set; `nmi` raises the NMI (the RESTORE key) when set. Returns the exit
// status: 0, or 1 when the machine stopped on something it cannot go on
// from (the reason is on standard error and in the log).
// The machine's options for a run with these options, served KERNAL or ROMs.
MachineOptions emulated_machine_options(const EmulatedOptions& options);

int emulated_run(const EmulatedOptions& options, CableRegisters* cable, SimLog* log, const std::atomic<bool>& stop,
                 std::atomic<bool>& nmi);
