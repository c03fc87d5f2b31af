// SPDX-License-Identifier: GPL-3.0-or-later
// The PC end of the cable between the parallel port and the C64.
//
// Five lines go to the C64 (data register bits 0-4: a nibble and the PC's
// toggle bit 4), five come back (status register bits 3-7: a nibble and the
// C64's toggle bit 7). Every nibble is echoed with its four nibble bits
// complemented; bytes are framed into blocks with an 8-bit sum and a reply
// byte (0x00 accepts). A bad echo or a bad sum makes both ends synchronise
// again and repeat the whole block, so callers never see a link error.
//
// Every wait on the status register is unbounded, since a real drive may be
// slow for a long time. With a LinkWatch none is silent: once the lines have
// stood still for a while the person is told what the C64 is busy with, and
// q gives up on it (the block operations then return -1). q during a
// synchronisation ends the program, except inside an operation: there a
// block that has kept failing for a while (its synchronisations coming
// about or not) gets its notice too, and q ends the operation as the other
// waits' q does.
#pragma once

#include <cstdint>

#include "link/long_wait.h"

// What putbyte and getbyte return when the person gave up waiting.
constexpr int kLinkGivenUp = -2;

class Joyconnection {
public:
    enum dirs { FROM64 = 0, TO64 = 1 };

    int16_t lptportout;  // I/O address of the data register (the port's base)
    int16_t lptportin;   // I/O address of the status register: lptportout + 1
    dirs direction;      // which way the handshake is turned, as this object knows
    LinkWatch* watch = nullptr;          // shared with the copies; none: silent waits
    C64Task task = C64Task::answering;   // what the C64 is busy with, for the notice
    int task_track = 0;
    bool inside_operation = false;       // set by awaiting(): q in init ends the operation
    // Since when (ms) the block in hand has failed and been tried again,
    // -1 while none has; and the seconds its notice shows, -1 for none.
    long long out_of_step_since = -1;
    int out_of_step_shown = -1;

    explicit Joyconnection(int prt);
    ~Joyconnection();

    // All lines to the C64 high (0xFF on the data register).
    void abort();
    // Sweeps the lines until the C64 answers; q or Q ends the program with
    // status 254 (temporary files removed). Each pass first looks whether the
    // port's device was replaced (a restarted simulated C64). Returns 0,
    // synchronised and turned to TO64. Inside an operation (with a watch) q
    // gives up instead and init returns -1; the notice shows once the block
    // in hand (or this sweep) has been failing for the watch's stall time.
    int init();
    // One byte to the C64 / from the C64: 0, -1 on a line error, or
    // kLinkGivenUp. A block's first byte from the C64 may follow a long
    // wait (the C64 busy with its drive): its first nibble counts only once
    // the lines have held it for longer than a glitch lasts.
    // With last_of_block (the reply that accepts a block) the last echo
    // counts only once it has held for longer than a glitch lasts.
    int putbyte(unsigned char c, bool last_of_block = false);
    int getbyte(unsigned char& c, bool first_of_block = false);
    // One block of n bytes, repeated until it arrives intact: 0. -1 when the
    // person gave up on a quiet C64 (then, or before the call): the block is
    // lost and the link needs a fresh init.
    int putblock(unsigned char* s, int n);
    // With `acceptable`, a block whose check byte matched is also refused
    // (as a bad block is: rejected and received again) when it says no.
    int getblock(unsigned char* s, int n, bool (*acceptable)(const unsigned char* block, void* context) = nullptr,
                 void* context = nullptr);
    // Names what the C64 is busy with from now on, for the notice of a long
    // wait; also marks this copy of the connection as inside an operation.
    void awaiting(C64Task what, int track = 0);

private:
    enum class Until { toggle_high, toggle_low, bit6_low, change };
    // Polls until the status register shows `until` (a change from
    // `snapshot`); false when the person gave up.
    bool wait_for(Until until, uint8_t snapshot);
    // Until the toggle is at 1 and the five lines stay as they are for a
    // millisecond; false when the person gave up.
    bool wait_steady_toggle();
    bool given_up() const;
    bool may_give_up() const;
    // Inside an operation: the notice of a block out of step since
    // out_of_step_since, and the key of a pass; true when the person gave up.
    bool sweep_given_up(int key);
    // A block failed: it is out of step from now, if it was not already.
    void block_failed();
    // The block went through (or was given up): its notice goes.
    void block_settled();
    bool turn_to_c64();    // direction FROM64 -> TO64
    bool turn_from_c64();  // direction TO64 -> FROM64
    uint8_t status() const;
    // A reading inside a wait, after one that was not yet the awaited one.
    uint8_t poll_status() const;
    void write(uint8_t value) const;
};
