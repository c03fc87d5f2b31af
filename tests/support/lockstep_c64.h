// SPDX-License-Identifier: GPL-3.0-or-later
// A C64 program (vorlink64.prg) on the emulated C64, in lock-step with the
// PC's own link code on the test cable: each write of the PC runs the C64
// until it shows a new status, or until it waits for the PC without one.
// The PC answers at once, so the cycles each answer took are the C64's own;
// and a test can change what either end sees at a chosen write, the way a
// glitch on a line would.
//
// The served KERNAL and a drive that answers at once; the PC's pauses take
// no time (link with -Wl,--wrap=_Z8delay_msi: this file supplies the wrap).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "c64/machine.h"
#include "c64sim/host_loop.h"
#include "c64sim/sim_log.h"
#include "cable/cable.h"
#include "drive/drive1541.h"
#include "drive/served_drive.h"
#include "tests/support/run_program.h"
#include "wires/board.h"

struct LockstepC64 {
    CableRegisters cable;
    std::unique_ptr<Drive1541> drive{new Drive1541};
    std::unique_ptr<Machine> machine{new Machine};
    // The cable's lines reach the machine through the host's hooks; the rig
    // steps the machine itself, so the host never sleeps or paces.
    Host host;
    Board board;
    ServedDrive served;
    TempDir dir;
    SimLog log;

    // When set, every write the C64 answered adds the cycles that took.
    std::vector<uint64_t>* costs = nullptr;
    // When set: given the number of the PC's write (from 1) and its value,
    // the lines the C64 sees first: when they differ from the value, it sees
    // them until it has answered them or waits on them, then the value.
    std::function<uint8_t(uint64_t write, uint8_t value)> to_c64;
    // When set: given the number of the write and the status the C64 shows
    // after it, what the PC reads until its next write.
    std::function<uint8_t(uint64_t write, uint8_t status)> to_pc;

    LockstepC64() = default;
    ~LockstepC64();  // the port leads nowhere again
    LockstepC64(const LockstepC64&) = delete;
    LockstepC64& operator=(const LockstepC64&) = delete;

    uint64_t writes = 0;  // the PC's writes so far
    uint32_t reads_since_write = 0;
    uint8_t pc_view = 0;  // the status the PC reads
    int sweeps = 0;       // complete sweeps (0 to 31) the PC wrote
    int sweep_next = 0;
};

// Loads the program and runs it until it waits for the PC, with `disk`
// (174848 bytes) in the drive; then the PC's port on the test cable leads to
// it. Only one at a time. False with `error` set.
bool lockstep_start(LockstepC64& rig, const std::string& prg_path, const std::vector<uint8_t>& disk,
                    std::string& error);
// The status the C64 shows now, as the PC would read it.
uint8_t lockstep_status(const LockstepC64& rig);
