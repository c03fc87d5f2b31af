// SPDX-License-Identifier: GPL-3.0-or-later
// The 1541's side of the serial bus at the line level: the DOS's serial
// routines (answering ATN, receiving bytes as a listener, sending them as a
// talker, the talk turnaround) as a state machine with timers, in the time
// base of whoever runs it (on the board, the board's ticks). It pulls and releases CLOCK and DATA as the drive does and turns
// the bytes into the byte-level calls of drive/bus.h, so the same DOS answers
// behind the lines as behind the served KERNAL.
//
// On the board (wires/board.h) the drive joins with serial_lines_join: it
// counts the board's ticks, the board runs it to each moment at which
// another machine touches the lines, and it says when its next timer ends.
// Without a board, the owner brings it up to a moment with
// serial_lines_run_to before it reads the lines, and again after it changed
// its own pulls, so that the drive sees each change at the moment it
// happens. The timings the drive keeps and their sources are in
// drive/serial_timing.md.
//
// Not emulated: the drive's own 6502 and VIAs (the DOS's polling loops take
// no time here; only the delays the protocol asks for do), the fast
// protocols some KERNALs probe for (a stock drive ignores them).
#pragma once

#include <cstdint>

#include "wires/board.h"
#include "wires/serial_bus.h"

struct Drive1541;

// Where the drive is in the DOS's serial routines.
enum class LinePhase : uint8_t {
    idle,             // not addressed: lines released, waiting for ATN
    atn_wait,         // the command taken, waiting for ATN to go (DATA held)
    atn_ignore,       // a command for another device: lines released until ATN goes
    busy,             // the DOS works on a byte: the line it holds stays so
    rx_wait_clock_high,   // listener: waiting for the talker's ready to send
    rx_ready,             // DATA released; the EOI timer runs
    rx_eoi_ack,           // DATA pulled to acknowledge EOI
    rx_eoi_wait_clock_low,
    rx_bit_clock_high,    // waiting for CLOCK released: the bit is valid
    rx_bit_clock_low,     // waiting for CLOCK pulled: the next bit comes
    tx_attention_hold,    // talk turnaround: CLOCK pulled, held a while
    tx_start,             // the byte in hand: CLOCK released next
    tx_wait_ready,        // waiting for the listener's ready for data
    tx_non_eoi,           // CLOCK pulled again soon: not the last byte
    tx_eoi_wait_ack,      // the last byte: waiting for the listener's EOI acknowledge
    tx_wait_data_high,    // CLOCK pulled, waiting for DATA released
    tx_bit_gap,           // CLOCK pulled, DATA released: the bit not yet out
    tx_bit_setup,         // the bit on DATA, CLOCK pulled
    tx_bit_valid,         // CLOCK released: the bit is valid
    tx_frame_wait,        // waiting for the listener's frame acknowledge
    tx_between_bytes,     // after a frame, before the next byte
};

constexpr uint64_t kNoDeadline = UINT64_MAX;

struct SerialLines {
    Drive1541* drive = nullptr;
    int party = 1;                       // the drive's place on the bus
    uint64_t cycles_per_second = 985248; // the C64's clock (PAL)
    uint64_t now = 0;                    // the cycle the drive has reached
    uint64_t deadline = kNoDeadline;     // when the running timer ends
    LinePhase phase = LinePhase::idle;
    LinePhase after_busy = LinePhase::idle;
    uint8_t pulls = 0;                   // the lines the drive pulls (wires/serial_bus.h bits)
    bool atn_mode = false;               // serving ATN: bytes received are commands
    bool listen_active = false;          // addressed as listener
    bool talk_active = false;            // addressed as talker
    bool secondary_given = false;        // a secondary address came after the address
    bool eoi = false;                    // the byte being received came after an EOI
    uint8_t shift = 0;                   // the byte being received or sent
    int bits = 0;
    bool last_byte = false;              // the byte being sent is the last one
    uint32_t pending_work_us = 0;        // the DOS's work on a command, done when ATN goes
    Board* board = nullptr;              // the board it is on (null: run by its owner)
    int board_place = -1;
    uint64_t busy_cycles = 0;            // all the cycles the DOS's work has held the lines so far
    // After a look that changed nothing, the levels it found: until they
    // change or a timer ends, another look would change nothing either.
    bool settled = false;
    uint8_t settled_levels = 0;
};

// Puts `drive` on `bus` as party `party`, lines released, at cycle `now`.
void serial_lines_attach(SerialLines& lines, Drive1541& drive, SerialBus& bus, int party, uint64_t now,
                         uint64_t cycles_per_second);
// Puts `drive` on the board's serial bus as party `party`, lines released,
// counting the board's ticks from moment `now`. False when the board is full.
bool serial_lines_join(SerialLines& lines, Drive1541& drive, Board& board, int party, uint64_t now);
// Lets the drive's time run to `cycle`: its timers end in order and it
// answers the lines as they are at each moment.
void serial_lines_run_to(SerialLines& lines, SerialBus& bus, uint64_t cycle);
// Microseconds as cycles of the C64's clock, rounded up.
uint64_t serial_lines_cycles(const SerialLines& lines, uint32_t us);
