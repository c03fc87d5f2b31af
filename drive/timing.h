// How long a real C64 with a 1541 takes, in microseconds: every figure the
// drive reports in BusReply::busy_us comes from this one table. The machine
// waits that long only when it runs at the real speed.
#pragma once

#include <cstdint>

struct DriveTimingTable {
    // One byte through the KERNAL's standard serial routines (CIOUT, ACPTR,
    // and each LISTEN, SECOND, TALK, TKSA, UNLISTEN, UNTALK byte under ATN).
    // The usual figure for the standard serial bus is some 400 bytes a
    // second, so 1 s / 400.
    uint32_t serial_byte_us;
    // One track of head travel. The DOS moves the stepper one half-track per
    // phase change, about 6 ms each with settling, two per track.
    uint32_t track_step_us;
    // One revolution of the disk: the 1541 spins at 300 rpm, 60 s / 300.
    // A block read or write waits on average half of one for its sector; a
    // read that fails spends one per attempt before the DOS gives up.
    uint32_t revolution_us;
    // A full format (N: with an ID): the head bumped to track 1, then every
    // track written and verified; the commonly quoted time for a stock 1541
    // is about 80 seconds.
    uint32_t format_us;
};

constexpr DriveTimingTable kDriveTiming = {
    2500,      // serial_byte_us
    12000,     // track_step_us
    200000,    // revolution_us
    80000000,  // format_us
};

// Head travel from track `from` to track `to`, then half a revolution.
uint32_t block_access_us(int from, int to);
// Head travel, then one revolution per attempt (at least one).
uint32_t failed_read_us(int from, int to, int attempts);
