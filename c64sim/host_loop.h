// SPDX-License-Identifier: GPL-3.0-or-later
// The host around the emulated machines: what the person's computer does and
// a C64 does not. It owns the cable's far end and hands the machine its
// lines through wires/cable_lines.h, flips a line now and then when glitches
// are asked for (the fault injection), sleeps on the cable while a program
// only waits for the PC, keeps the machine to the wall clock at the real
// speed, and passes the RESTORE key on. The machines below it never include
// it.
//
// Order of use: host_init, then the machine's power-on with
// host_cable_lines(host), then host_attach once the program is started.
#pragma once

#include <atomic>
#include <cstdint>

#include "c64/machine.h"
#include "c64sim/glitch.h"
#include "c64sim/real_clock.h"
#include "wires/cable_lines.h"
#include "wires/event_log.h"

struct CableRegisters;

struct Host {
    Machine* machine = nullptr;
    CableRegisters* cable = nullptr;  // null: nothing on the control ports
    EventLog* log = nullptr;
    bool real_speed = false;
    Glitcher glitcher;
    RealClock clock;
    uint32_t cable_seen = 0;  // the PC's data word at the machine's last read, before any glitch
    uint8_t status = 0;       // the status register as the machine last set it, before any glitch
    int status_written = -1;  // what is on the cable now
    // The PC's write the machine read last, taken in once a millisecond of
    // the C64's time has passed since it first read it (or once it waits
    // for the next): the PC's pause after a write ends then.
    uint32_t taking = 0;
    bool taken = true;
    uint64_t taken_at = 0;          // cycle at which `taking` counts as taken in
    uint64_t next_clock_cycle = 0;  // when the machine's time goes on the cable next
    // At the real clock: the cycle at which the machine last found a write
    // of the PC's, and its count of unchanged readings as last looked at.
    uint64_t pc_seen_at = 0;
    uint32_t unchanged_reads_seen = 0;
    uint64_t glitch_due = UINT64_MAX;  // the cycle of the glitcher's next event
    // The board's next moment as last seen, and the machine's first cycle
    // at or after it: whether a machine on the board is due is then one
    // comparison a step.
    uint64_t board_next_seen = kBoardNever;
    uint64_t board_due_cycle = UINT64_MAX;
};

// Sets up the host for a machine with `options` on `cable` (may be null).
void host_init(Host& h, CableRegisters* cable, EventLog* log, const MachineOptions& options);
// The cable's lines as the machine is to see them (no hooks without a cable).
CableLines host_cable_lines(Host& h);
// Takes charge of `m` from its present cycle on: the wall clock counts from here.
void host_attach(Host& h, Machine& m);

// One machine step, then the glitches that are due, the sleep on an
// unchanged cable and the pacing; false once the machine has ended.
bool host_step(Host& h);
// Runs until `cycles` more have passed or the machine ends; false when it ended.
bool host_run_cycles(Host& h, uint64_t cycles);
// Runs until the machine ends or `stop` is set; `nmi_request`, when set,
// raises the NMI (the RESTORE key).
void host_run(Host& h, const std::atomic<bool>& stop, std::atomic<bool>* nmi_request = nullptr);
