// SPDX-License-Identifier: GPL-3.0-or-later
// How long the C64's own work takes: the table the machine times itself by.
// CPU time (the served KERNAL routines' own work) counts in both speeds, so
// the cycle count stays honest. The serial bus and the drive's mechanics are
// timed by the drive (drive/timing.h) on the board's clock: with --real-speed
// a served call returns at the moment the drive is done with it (and the
// host keeps the machine to the real clock); otherwise the drive answers at
// once.
#pragma once

#include <cstdint>

#include "wires/clocks.h"

// The PAL C64's phi2 clock (wires/clocks.h).
constexpr uint32_t kPalCpuHz = uint32_t(kC64PalHz);

// Timer A's latch as the KERNAL sets it on a PAL machine ($4025): an
// interrupt every 16422 cycles, about 60 a second.
constexpr uint16_t kKernalTimerALatch = 0x4025;
// ... and on an NTSC machine ($4295): about 60 a second at its clock.
constexpr uint16_t kKernalNtscTimerALatch = 0x4295;

// The KERNAL's own code, in cycles of the 6502:
// - the IRQ entry at $FF48 (PHA, TXA, PHA, TYA, PHA, TSX, LDA $0104,X,
//   AND #$10, BEQ, JMP ($0314)), counted instruction by instruction;
constexpr uint32_t kIrqEntryCycles = 29;
// - the handler from $EA31 to $EA81 with no key held (clock, cursor blink,
//   cassette check, keyboard scan, acknowledging the CIA): an estimate from
//   its instructions on the path without a key, some 330 cycles;
constexpr uint32_t kIrqHandlerCycles = 330;
// - the tail at $EA81 / $FEBC (PLA, TAY, PLA, TAX, PLA, RTI), counted;
constexpr uint32_t kIrqTailCycles = 22;
// - the NMI entry at $FE43 (SEI, JMP ($0318)), counted;
constexpr uint32_t kNmiEntryCycles = 7;
// - the default NMI handler at $FE47 up to its RTI with RUN/STOP not held
//   (saves the registers, checks CIA 2, the cartridge signature and the
//   STOP key): an estimate, some 100 cycles;
constexpr uint32_t kNmiHandlerCycles = 100;
// - a character printed on the screen without scrolling (CHROUT to device 3):
//   an estimate of the screen editor's path, some 150 cycles;
constexpr uint32_t kScreenCharCycles = 150;
// - a jump-table call that only moves a few bytes (SETLFS, SETNAM, READST,
//   GETIN from the keyboard buffer, the table work of OPEN and CLOSE): an
//   estimate, some 40 cycles, the RTS back included.
constexpr uint32_t kSmallCallCycles = 40;

constexpr uint64_t cycles_of_us(uint64_t us) { return us * kPalCpuHz / 1000000; }
