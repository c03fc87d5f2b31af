// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated C64 in a test: powered on, with a program started in it as
// SYS starts one, and its log in a file of its own. It runs under the host
// loop (c64sim/host_loop.h), so a program waiting on the cable sleeps.
#pragma once

#include <string>
#include <vector>

#include "c64/machine.h"
#include "c64/timing.h"
#include "c64sim/host_loop.h"
#include "c64sim/sim_log.h"
#include "drive/served_drive.h"
#include "drive/timing.h"
#include "wires/board.h"
#include "tests/support/asm6502.h"
#include "tests/support/run_program.h"

struct MachineRig {
    TempDir dir;
    SimLog log;
    Host host;
    Board board;
    ServedDrive served;
    Machine m;

    explicit MachineRig(const MachineOptions& options = MachineOptions{}, CableRegisters* cable = nullptr,
                        Drive1541* drive = nullptr)
    {
        std::string error;
        sim_log_open(log, dir.file("log"), error);
        host_init(host, cable, &log, options);
        const uint64_t clocks[] = {kPalCpuHz, kDriveCpuHz};
        board_init(board, clocks, 2);
        machine_power_on(m, host_cable_lines(host), drive ? served_drive_bus(served) : ServedBus{}, &log, options);
        machine_join_board(m, board);
        if (drive) served_drive_join(served, *drive, board, options.drive_real_time, 0);
        host_attach(host, m);
    }
    ~MachineRig() { sim_log_close(log); }

    // Loads the program and starts it as SYS does.
    void start(const Asm6502& program, uint16_t origin)
    {
        machine_load(m, origin, program.code());
        machine_sys(m, origin);
    }
    // Runs until the program returns into BASIC (or stops, or the cycles run out).
    MachineState run(uint64_t cycles = 20000000)
    {
        host_run_cycles(host, cycles);
        return m.state;
    }
    std::vector<std::string> log_lines() const;
    bool log_has(const std::string& text) const;
};
