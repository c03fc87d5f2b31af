// SPDX-License-Identifier: GPL-3.0-or-later
// A 6522 VIA as the 1541 uses two of them: ports A and B with their data
// direction registers, timer 1 (one-shot or free-running) and timer 2
// (one-shot), the interrupt flags and enables with the IRQ output, and the
// CA1 edge input. The board gives the input levels of its pins; the chip
// tells the board what its output pins drive.
//
//            +--------+
//   PA0-PA7 -|        |- PB0-PB7
//       CA1 -|  6522  |- CB1 (not emulated)
//       CA2 -|        |- CB2 (not emulated)
//            |        |- IRQ
//            +--------+
//
// Time is counted in the chip's own clock (the drive's 1 MHz): the owner
// brings the chip up to a cycle before each register access, and asks it
// when its next interrupt flag is due.
//
// Not emulated: the shift register (its register only stores the byte),
// timer 2's pulse counting on PB6, timer 1's output on PB7, the port
// latching of ACR bits 0 and 1, the CA2/CB1/CB2 handshakes. Each rule and
// its source is in drive/drive_cpu_rules.md.
#pragma once

#include <cstdint>

// Register numbers (RS3-RS0).
enum ViaRegister : uint8_t {
    kViaOrb = 0x0,    // output/input register B
    kViaOra = 0x1,    // output/input register A (clears the CA1 flag)
    kViaDdrb = 0x2,   // data direction B: 1 = output
    kViaDdra = 0x3,   // data direction A
    kViaT1cL = 0x4,   // timer 1 counter low (read clears the T1 flag) / latch low
    kViaT1cH = 0x5,   // timer 1 counter high: a write loads and starts the timer
    kViaT1lL = 0x6,   // timer 1 latch low
    kViaT1lH = 0x7,   // timer 1 latch high (a write clears the T1 flag)
    kViaT2cL = 0x8,   // timer 2 counter low (read clears the T2 flag) / latch low
    kViaT2cH = 0x9,   // timer 2 counter high: a write loads and starts the timer
    kViaSr = 0xA,     // shift register
    kViaAcr = 0xB,    // auxiliary control: bit 6 = timer 1 free-running
    kViaPcr = 0xC,    // peripheral control: bit 0 = CA1 on the rising edge
    kViaIfr = 0xD,    // interrupt flags (bit 7: any enabled flag); writing 1s clears
    kViaIer = 0xE,    // interrupt enables: bit 7 of a write sets or clears the others
    kViaOraNoHandshake = 0xF,
};

// Interrupt flag bits.
constexpr uint8_t kViaIrqCa2 = 0x01;
constexpr uint8_t kViaIrqCa1 = 0x02;
constexpr uint8_t kViaIrqSr = 0x04;
constexpr uint8_t kViaIrqCb2 = 0x08;
constexpr uint8_t kViaIrqCb1 = 0x10;
constexpr uint8_t kViaIrqT2 = 0x20;
constexpr uint8_t kViaIrqT1 = 0x40;
constexpr uint8_t kViaIrqAny = 0x80;

constexpr uint64_t kViaNever = UINT64_MAX;

// A timer counts down one a cycle from `value`, which it holds at cycle
// `start`. It underflows (reads $FFFF and raises its flag) at
// start + value + 1; timer 1 free-running then reloads the latch one cycle
// later, so its period is the latch + 2.
struct ViaTimer {
    uint64_t start = 0;
    uint16_t value = 0xFFFF;
    bool armed = false;  // its flag is raised at the next underflow
};

struct Via {
    uint8_t ora = 0, orb = 0, ddra = 0, ddrb = 0;
    uint8_t pins_a = 0xFF, pins_b = 0xFF;  // the levels the board puts on input pins
    uint16_t t1_latch = 0xFFFF;
    uint8_t t2_latch_low = 0xFF;
    ViaTimer t1, t2;
    uint8_t sr = 0, acr = 0, pcr = 0, ifr = 0, ier = 0;
    bool ca1 = false;  // the level on CA1
    uint64_t now = 0;  // the cycle the chip has reached
};

// Power-on: every register 0 (ports are inputs, interrupts off), the timers
// counting from where they stand, at cycle `now`.
void via_reset(Via& via, uint64_t now);
// Brings the timers up to `cycle`, raising the flags of underflows on the way.
void via_run_to(Via& via, uint64_t cycle);
// The register's value as the CPU reads it at `cycle`, with its side effects.
uint8_t via_read(Via& via, uint8_t reg, uint64_t cycle);
void via_write(Via& via, uint8_t reg, uint8_t value, uint64_t cycle);
// The level on CA1 at `cycle`; the edge PCR bit 0 selects raises the CA1 flag.
void via_set_ca1(Via& via, bool level, uint64_t cycle);
// True while an enabled flag is raised: the IRQ output is pulled.
bool via_irq(const Via& via);
// The cycle of the next flag a timer raises, kViaNever when none is armed.
uint64_t via_next_event(const Via& via);
// The levels the port's pins drive as outputs: the output register where
// the direction is out, 1 (the pin's pull-up) where it is in.
uint8_t via_port_a_out(const Via& via);
uint8_t via_port_b_out(const Via& via);
// A timer's counter as it reads at `cycle` (no side effects).
uint16_t via_timer_count(const Via& via, const ViaTimer& timer, bool free_running, uint64_t cycle);
