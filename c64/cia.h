// SPDX-License-Identifier: GPL-3.0-or-later
// The C64's CIA 1 (a 6526 at $DC00-$DC0F): two 8-bit ports with their
// data-direction registers, timers A and B, and the interrupt control
// register that drives the 6502's IRQ line.
//
//            +-----------+
//   PA0-PA7 -|  6526     |- PB0-PB7     port A: keyboard columns, control port 2
//      /IRQ -|  CIA 1    |- phi2        port B: keyboard rows, control port 1
//            +-----------+
//
// Not emulated: the time-of-day clock and the serial shift register (they
// read a stable value and ignore writes), timer outputs on PB6/PB7, counting
// CNT edges, and the FLAG pin.
//
// Chips meet only through their pins: the machine tells the CIA what the
// outside does to each port, and asks it what level each pin has.
#pragma once

#include <cstdint>

enum CiaRegister : uint8_t {
    kCiaPra = 0x0,    // port A data
    kCiaPrb = 0x1,    // port B data
    kCiaDdra = 0x2,   // data direction A: 1 = output
    kCiaDdrb = 0x3,   // data direction B
    kCiaTaLo = 0x4,   // timer A: reads the counter, writes the latch
    kCiaTaHi = 0x5,
    kCiaTbLo = 0x6,   // timer B
    kCiaTbHi = 0x7,
    kCiaIcr = 0xD,    // interrupt control: read flags (and clear), write mask
    kCiaCra = 0xE,    // control A
    kCiaCrb = 0xF,    // control B
};

// Interrupt flags and mask bits.
constexpr uint8_t kCiaIntTimerA = 0x01;
constexpr uint8_t kCiaIntTimerB = 0x02;
constexpr uint8_t kCiaIntAny = 0x80;  // read: some enabled flag is set; write: set (1) or clear (0) the mask bits

// Control register bits.
constexpr uint8_t kCiaCrStart = 0x01;
constexpr uint8_t kCiaCrOneShot = 0x08;
constexpr uint8_t kCiaCrForceLoad = 0x10;  // strobe: loads the latch into the counter
constexpr uint8_t kCiaCrbCountTa = 0x40;   // CRB bits 6-5 = 10: timer B counts timer A's underflows

struct CiaPort {
    uint8_t latch = 0;    // the output register as last written
    uint8_t ddr = 0;      // 1 = output
    uint8_t outside = 0xFF;  // 0 where something outside pulls the pin low
};

struct CiaTimer {
    uint16_t latch = 0xFFFF;
    uint16_t counter = 0xFFFF;
    uint8_t control = 0;
};

struct Cia {
    CiaPort a, b;
    CiaTimer timer_a, timer_b;
    uint8_t icr_flags = 0;
    uint8_t icr_mask = 0;
};

// The level of each pin: the latch where the pin is an output, pulled low by
// whatever outside pulls it low; 1 where nothing drives it.
inline uint8_t cia_pins(const CiaPort& p) { return uint8_t((p.latch | ~p.ddr) & p.outside); }

// Power-on state: everything zero, ports inputs, timers stopped.
void cia_reset(Cia& cia);
uint8_t cia_read(Cia& cia, uint8_t reg);  // reading the ICR clears it
uint8_t cia_peek(const Cia& cia, uint8_t reg);  // the same value, without side effects
void cia_write(Cia& cia, uint8_t reg, uint8_t value);
// Lets `cycles` phi2 cycles pass for the timers.
void cia_tick(Cia& cia, uint64_t cycles);
// True while an enabled interrupt flag is set (the IRQ pin is low).
bool cia_irq(const Cia& cia);
// Cycles until the next timer underflow, or UINT64_MAX when no timer runs.
uint64_t cia_cycles_to_next_event(const Cia& cia);
