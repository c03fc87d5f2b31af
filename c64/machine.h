// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated C64 around the 6502 core: 64 KiB of RAM, the 6510's port and
// its banking, CIA 1 with the cable on its ports, the KERNAL's services, and
// the 1541 on the serial bus. By default no ROM image is used: the KERNAL
// addresses a program may call are served by the machine itself, and a call
// anywhere else in the KERNAL stops the machine with a message. Powered on
// with ROM images instead, it runs them from the reset vector, with the
// board's chips around them (c64/board_io.h) and nothing served.
//
// The cable's lines come through the hooks of wires/cable_lines.h, which the
// host sets; what is at their far end, whether they glitch, how the host
// sleeps while a program waits on them and how it keeps to the wall clock are
// the host's (c64sim/host_loop.h). The machine only counts the reads that
// found the PC's lines unchanged, so the host can tell a program that waits.
//
// The cable, as a person wires it:
//   PC data bits 0-4  -> control port 2 (CIA 1 port A bits 0-4, read by the C64)
//   CIA 1 port B bits 0-4 (control port 1, outputs set by the C64)
//                     -> PC status bits 3-7; status bit 7 reads the inverse
//                        of its line, as on a standard PC port.
//
// With the served KERNAL the chips of c64/board_io.h are there too, set up as
// the KERNAL leaves them: CIA 2 on the board's serial lines (for code that
// drives them itself; the served calls do not use them) and the VIC, whose
// bad lines hold the CPU. Not emulated with the served KERNAL: CIA 2's NMI,
// the character and BASIC ROMs' contents, and keys held in the keyboard
// matrix (typed keys go into the keyboard buffer instead).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "c64/cia.h"
#include "c64/cpu_port.h"
#include "c64/kernal.h"
#include "c64/keyboard.h"
#include "c64/rom_images.h"
#include "c64/vic.h"
#include "m6502/m6502.h"
#include "wires/cable_lines.h"
#include "wires/board.h"
#include "wires/clocks.h"
#include "wires/served_bus.h"

struct EventLog;

enum class MachineState {
    running,
    returned,  // the program returned into BASIC
    stopped,   // something the machine cannot go on from: see stop_message
};

// What the machine itself does differently (drive_real_time, seed) and what
// the host around it does (real_speed, glitches and their gap), given once.
struct MachineOptions {
    bool real_speed = false;     // the host keeps the machine to the PAL clock
    bool drive_real_time = false; // the served drive takes as long as a 1541 (else it answers at once)
    bool glitches = false;       // the host flips one cable line now and then
    uint32_t seed = 1;           // ... at moments drawn from this seed (also the served calls' registers)
    double glitch_gap_seconds = 1.0;  // ... at most this far apart
    uint64_t cpu_hz = kC64PalHz;  // the C64's clock: PAL, or kC64NtscHz for an NTSC machine (its VIC too)
};

// Where BASIC's SYS would have come from: the program's final RTS lands here.
constexpr uint16_t kBasicReturnAddress = 0xA7AE;

struct Machine {
    M6502 cpu;
    uint8_t ram[0x10000];
    CpuPort port;
    Banking banking;
    Cia cia1;
    KernalState kernal;
    CableLines cable;                 // without hooks: nothing on the control ports
    ServedBus served;                 // the served KERNAL's serial calls go here (no hook: nobody on the bus)
    EventLog* log = nullptr;
    MachineOptions options;

    // With ROM images (null: the served KERNAL) and the chips they meet.
    const RomImages* roms = nullptr;
    Cia cia2;
    Vic vic;
    uint8_t colour_ram[0x400] = {};
    KeyMatrix keys;
    Board* board = nullptr;       // the board whose serial bus CIA 2 is on (null: nothing on the bus)
    int board_place = -1;         // the machine's place on it, as its lead
    bool nmi_line_low = false;    // CIA 2 holds the NMI line low
    bool key_count_rose = false;  // the keyboard buffer's count ($C6) went up
    uint8_t cable_port_a = 0xFF;  // what the cable alone does to CIA 1 port A

    uint32_t cable_seen = 0;      // the PC's data word at the last read of port A
    uint32_t unchanged_reads = 0; // reads of port A in a row that found it unchanged (the host clears it)
    int status_written = -1;      // the status register as last put on the cable
    uint64_t waited_cycles = 0;   // cycles the host let pass asleep on the cable
    // Of the cycles, those the drive's answers took at the real speed, and
    // of those the bytes on the serial bus.
    uint64_t drive_cycles = 0;
    uint64_t serial_bus_cycles = 0;
    // With ROM images: the cycles of instructions in the KERNAL's ROM
    // (bad lines that held them included).
    uint64_t kernal_rom_cycles = 0;

    // The chips' timers and the VIC's raster run behind the CPU between
    // their own events: they were last brought up to cycle chips_cycle, and
    // nothing of theirs changes by itself before cycle chips_due (a timer's
    // underflow, the VIC's next step). The CPU brings them up when it meets
    // that cycle or touches their registers; so the CPU sees exactly what it
    // would if they were brought up after every instruction.
    uint64_t chips_cycle = 0;
    uint64_t chips_due = 0;

    MachineState state = MachineState::running;
    std::string stop_message;
};

// A machine as the KERNAL leaves it after power-on, with `cable` (may have
// no hooks) on the control ports, `served` (may have no hook) behind the
// served KERNAL's serial calls and `log`
// (may be null) for what it reports.
void machine_power_on(Machine& m, const CableLines& cable, const ServedBus& served, EventLog* log,
                      const MachineOptions& options);
// A machine at power-on with `roms` (which must outlive it) in place of the
// served KERNAL: the CPU starts through the reset vector.
void machine_power_on_with_roms(Machine& m, const RomImages& roms, const CableLines& cable, EventLog* log,
                                const MachineOptions& options);
// Puts the machine on `board` as its lead (the host steps it), with CIA 2
// on the board's serial bus as party kSerialPartyC64. False when the board
// is full.
bool machine_join_board(Machine& m, Board& board);
// Puts `bytes` into RAM at `address` (wrapping at $FFFF).
void machine_load(Machine& m, uint16_t address, const std::vector<uint8_t>& bytes);
// Starts the program at `address` as BASIC's SYS does: registers from
// $030C-$030F, interrupts on, and a return into BASIC on the stack.
void machine_sys(Machine& m, uint16_t address);

// Runs one instruction or one served KERNAL call; false once the machine
// has stopped or returned.
bool machine_step(Machine& m);
// Runs until `cycles` more have passed, or the machine ends. False when it
// ended. Nothing of the host's: no sleeping on the cable, no pacing.
bool machine_run_cycles(Machine& m, uint64_t cycles);

// The RESTORE key: one falling edge on the NMI line.
void machine_nmi(Machine& m);

// Memory as the 6502 sees it, with the banking and I/O in place.
uint8_t machine_read(Machine& m, uint16_t address);
void machine_write(Machine& m, uint16_t address, uint8_t value);

// Lets `cycles` pass outside the CPU (a served call, a wait): timers run and
// the IRQ line follows them.
void machine_add_cycles(Machine& m, uint64_t cycles);
// Brings the chips' timers and the VIC's raster up to the CPU's cycle, for
// a caller that looks at them (m.cia1, m.cia2, m.vic) between steps.
void machine_bring_chips_up(Machine& m);
// The held keys (m.keys) changed: the ports and the cable follow.
void machine_keys_changed(Machine& m);
// The status register the PC reads, from CIA 1 port B's pins.
uint8_t machine_cable_status(const Machine& m);
// Stops the machine with `message` (also logged).
void machine_stop(Machine& m, const std::string& message);
// Emulated seconds since power-on.
double machine_seconds(const Machine& m);
