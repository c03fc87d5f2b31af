// SPDX-License-Identifier: GPL-3.0-or-later
// The 1541's own CPU: a 6502 (the core in m6502/) at 1 MHz on the drive's
// 2 KiB of RAM, VIA 1 at $1800 on the serial bus and VIA 2 at $1C00 on the
// mechanism, for code the C64 puts into the drive and starts with M-E.
// While no such code runs, the DOS emulated above the bus answers on the
// lines (drive/serial_lines.h); while it runs, the DOS stands aside and the
// lines are what VIA 1 drives. An RTS from the code's entry returns to the
// DOS. There is no ROM: code that reaches into $8000-$FFFF (the ROM and its
// mirror) stops the drive with a message naming the address.
//
// Memory as the board decodes it: RAM at $0000-$07FF, VIA 1 at $1800-$1BFF
// and VIA 2 at $1C00-$1FFF (their 16 registers repeated), the whole
// repeated at $2000, $4000 and $6000; $0800-$17FF holds nothing.
//
// VIA 1's port B: bit 0 DATA in, 1 DATA out, 2 CLOCK in, 3 CLOCK out,
// 4 ATN acknowledge, 5-6 the device number's jumpers, 7 ATN in; CA1 sees
// ATN. The outputs reach the lines through inverting drivers, and the ATN
// acknowledge gate pulls DATA whenever ATN in and ATN acknowledge differ,
// without the CPU. VIA 2's port B: bits 0-1 the stepper's phase, 2 the
// motor, 3 the LED, 4 the write protect sensor (0 = protected), 5-6 the
// density; the controller keeps them as it works (drive/job_queue.h).
//
// Time base: the drive counts cycles of its own 1 MHz clock; the owner
// gives moments in cycles of the C64's clock, 985248 Hz on a PAL machine
// and 1022727 Hz on an NTSC one, as drive/serial_lines.h does. Drive cycle
// d = floor(c * 1000000 / c64_hz) of C64 cycle c, and the C64 cycle of
// drive cycle d is the first c that maps to d or later; both count from
// the same moment 0, so the two clocks never drift apart.
//
// Every access to VIA 1 happens at the cycle within its instruction where
// the 6502 makes it (the last cycle of a load or store, the read and the
// final write of a read-modify-write), and the other side is first brought
// up to that moment through the sync hook. drive_cpu_run_to never runs an
// instruction whose access to VIA 1 falls at or after the moment it was
// asked to reach, so the C64 side may change its lines there first.
//
// Each rule and its source is in drive/drive_cpu_rules.md.
#pragma once

#include <cstdint>

#include "drive/job_queue.h"
#include "drive/serial_lines.h"
#include "drive/via.h"
#include "drive/timing.h"
#include "m6502/m6502.h"
#include "wires/clocks.h"
#include "wires/serial_bus.h"

struct Drive1541;


// VIA 1 port B bits.
constexpr uint8_t kPortBDataIn = 0x01;
constexpr uint8_t kPortBDataOut = 0x02;
constexpr uint8_t kPortBClockIn = 0x04;
constexpr uint8_t kPortBClockOut = 0x08;
constexpr uint8_t kPortBAtnAck = 0x10;
constexpr uint8_t kPortBDevice = 0x60;
constexpr uint8_t kPortBAtnIn = 0x80;
// VIA 2 port B bits.
constexpr uint8_t kPortBStepper = 0x03;
constexpr uint8_t kPortBMotor = 0x04;
constexpr uint8_t kPortBLed = 0x08;
constexpr uint8_t kPortBWriteProtect = 0x10;
constexpr uint8_t kPortBDensity = 0x60;

enum class DriveCpuState : uint8_t {
    dos,      // the DOS answers the bus; the CPU runs nothing
    code,     // drive code runs
    stopped,  // drive code met something not emulated: see stop_message
};

struct DriveCpu {
    Drive1541* drive = nullptr;
    SerialBus* bus = nullptr;
    SerialLines* lines = nullptr;  // the DOS's answers on the bus, or none
    int party = 1;
    uint64_t c64_hz = kC64PalHz;
    DriveCpuState state = DriveCpuState::dos;
    M6502 cpu;
    Via via1, via2;
    JobQueue jobs;
    uint8_t levels = kSerialAllLines;  // the lines as the drive last saw them
    uint64_t busy_until = 0;   // the CPU is held in the controller's interrupt until then
    bool atn_seen = false;     // the DOS's interrupt saw ATN while drive code ran
    // Called before each access to VIA 1 with its moment in C64 cycles, so
    // that the owner brings the C64 up to it.
    void (*sync)(void* context, uint64_t c64_cycle) = nullptr;
    void* sync_context = nullptr;
    char stop_message[96] = {};
    // Where the instruction being run makes its I/O accesses.
    uint64_t instruction_start = 0;
    uint8_t read_offset = 0, write_offset = 0;
    bool in_run = false;
    uint32_t restarts_seen = 0;  // the DOS's restarts the chips were set up for
    // Where the drive's time went while drive code ran, in drive cycles: all
    // of it, and of it the waits inside the controller's interrupt (the
    // head's steps, the sectors coming round, the reads).
    uint64_t code_cycles = 0;
    uint64_t controller_cycles = 0;
};

// Puts `drive` on `bus` as party `party` at C64 cycle `now`, in the state
// the DOS leaves the chips at power-on; `lines`, when given, answers for the
// DOS while no drive code runs (attached to the same drive and bus). The
// core's callbacks point at `cpu`, so it stays where it was attached; the
// owner then calls drive_cpu_run_to in place of serial_lines_run_to.
void drive_cpu_attach(DriveCpu& cpu, Drive1541& drive, SerialBus& bus, SerialLines* lines, int party,
                      uint64_t now, uint64_t c64_hz);
// As at power-on or after UI: the chips as the DOS sets them up, the
// controller idle, no drive code running.
void drive_cpu_reset(DriveCpu& cpu, uint64_t now);
// Lets the drive run to C64 cycle `cycle`: the DOS's answers or the drive
// code's instructions, the VIAs' timers and the controller's interrupts.
// Call it after each change the C64 side makes to its lines as well.
// Returns the C64 cycle when the drive next needs to run on its own: the
// DOS's next deadline (kNoDeadline while it waits on the lines), or the
// moment the CPU has reached while drive code runs.
uint64_t drive_cpu_run_to(DriveCpu& cpu, uint64_t cycle);
// Starts drive code at `address` as M-E does: an RTS from it returns to
// the DOS.
void drive_cpu_start_code(DriveCpu& cpu, uint16_t address);

// The drive's cycle of C64 cycle `c64_cycle`, and the first C64 cycle at or
// after drive cycle `drive_cycle`.
uint64_t drive_cycle_of(uint64_t c64_cycle, uint64_t c64_hz);
uint64_t c64_cycle_of(uint64_t drive_cycle, uint64_t c64_hz);
// The lines the drive pulls for VIA 1's port B outputs with ATN at `levels`.
uint8_t drive_cpu_pulls(const Via& via1, uint8_t levels);
