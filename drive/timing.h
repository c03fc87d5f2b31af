// SPDX-License-Identifier: GPL-3.0-or-later
// How long a real C64 with a 1541 takes, in microseconds: every figure the
// drive reports in BusReply::busy_us comes from this one table. The machine
// waits that long only when it runs at the real speed.
#pragma once

#include <cstdint>

// The 1541's clock: its 16 MHz crystal divided by 16.
constexpr uint64_t kDriveCpuHz = 1000000;

struct DriveTimingTable {
    // One byte through the KERNAL's standard serial routines (CIOUT, ACPTR,
    // and each LISTEN, SECOND, TALK, TKSA, UNLISTEN, UNTALK byte under ATN).
    // The usual figure for the standard serial bus is some 400 bytes a
    // second, so 1 s / 400.
    uint32_t serial_byte_us;
    // The disk controller's interrupt: its timer latch is $3A00 cycles of
    // the drive's 1 MHz clock. The head moves one half-track per interrupt.
    uint32_t controller_interrupt_us;
    // Interrupts the head settles for after a seek.
    uint32_t settle_interrupts;
    // One revolution of the disk: the 1541 spins at 300 rpm, 60 s / 300.
    // A block job waits on average half of one for its sector; every try
    // that fails spends a whole one; a write is verified on the next one.
    uint32_t revolution_us;
    // From the motor switched on until the controller takes a job.
    uint32_t spin_up_us;
    // Interrupts the motor keeps running after the last job.
    uint32_t motor_run_on_interrupts;
    // Half-tracks a bump steps outward, onto the stop below track 1.
    int bump_half_tracks;
    // A full format (N: with an ID): the head bumped to track 1, then every
    // track written and verified; the commonly quoted time for a stock 1541
    // is about 80 seconds.
    uint32_t format_us;
};

constexpr DriveTimingTable kDriveTiming = {
    2500,      // serial_byte_us
    14848,     // controller_interrupt_us
    5,         // settle_interrupts
    200000,    // revolution_us
    1500000,   // spin_up_us
    255,       // motor_run_on_interrupts
    92,        // bump_half_tracks
    80000000,  // format_us
};

// The head's move from track `from` to track `to`: one interrupt per
// half-track, then the settle; nothing when it is there already.
uint32_t seek_us(int from, int to);
// A bump: the head stepped onto the stop, then the settle.
uint32_t bump_us();
// How long the motor runs on after the last job.
uint32_t motor_run_on_us();
