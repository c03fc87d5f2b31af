// SPDX-License-Identifier: GPL-3.0-or-later
// The C64's end of the cable protocol, as the companion program keeps it:
// echo mode until the PC's sweep, then bytes with echoed nibbles, both
// turnarounds, and checksummed blocks with a reply byte.
//
// The far end always knows whether it sends or receives the next block. It
// goes back to echo mode after every fault it injects and every rejected
// block, and whenever the PC does something no exchange allows (the PC has
// started to sweep); after that the block in hand is exchanged again.
//
// One step per nibble or echo: the PC takes the first reading after a change
// as final, so the status register never passes through a value in between.
//
// FINDING THE WAY BACK BY THE LINES ALONE
//
// Nothing but the lines tells the far end that the PC's program was
// restarted, or that the person gave up waiting and the PC synchronised
// afresh; the PC may do either in the middle of any exchange. What the lines
// do tell (values are the five data lines, bit 4 the PC's toggle):
//
//   a. A byte from the PC is a nibble with the toggle at 0, then one with the
//      toggle at 1. The PC turns to receive with 0x08, then, once we show
//      0x07, 0x00. A second nibble always has the toggle at 1, so a 0x00
//      after an answered 0x08 is always the turn, never part of a byte.
//   b. So a block from the PC shows its own length: after its check byte the
//      PC turns to receive the reply.
//   c. After a synchronisation (the PC's 0..31, then 26, answered with 0x1F)
//      the PC starts a block from its first byte, with no turnaround: either
//      the block it was exchanging when the line failed, or, when its
//      program was restarted or it gave up waiting, a command: one byte.
//
// The rule, applied to every block of an operation, first and foremost the
// first one after a synchronisation:
//
//   1. We are to send a block. If the PC turns to receive (0x08, 0x00), it
//      wants that block: send it from its first byte. If the PC sends a byte
//      instead, it has begun a new operation: receive its block; when it is a
//      one-byte block that we accept, that byte is the next command and the
//      operation in hand is over. (A sweep that starts there is no such
//      block: after it, the block in hand is still ours to send.)
//   2. We are to receive a block of n bytes. A block of one byte where n is
//      261 (a sector record) is the command of a new operation: the
//      operation in hand is over.
//   3. We are to receive one byte whose values are known: a go-on byte (0x00
//      goes on, anything else stops) or the answer to a write error ('R',
//      'I', 'Q'). There a command byte ('S', 'M', 'D', 'T') that is not one
//      of those values is the command of a new operation.
//   4. The PC does what no exchange allows: it wants to receive where we are
//      to receive (it turns with 0x08, or, turned already, echoes our 0x1F
//      as a first nibble with 0x10), or sends a block of another length
//      where no rule above names it. We have lost our place: answer the
//      lines as in echo mode until the PC synchronises, then take its next
//      block as a command. (The PC then waits on a quiet C64, says so, and q
//      there makes it synchronise afresh.)
//   5. The one moment the lines cannot tell: in a restore, from our reply to
//      'M' until we accept the disk ID's second byte, the PC's blocks are
//      single bytes of any value. A command byte there is taken as the ID
//      byte, as a resent ID byte would be. The restarted PC's 'S', 'D' or
//      'M' then meets rule 4 at its next turn, before any track is written
//      (the ID reaches the drive only with the first track); a 'T' is lost,
//      and the next command comes as the second ID byte or, by rule 3, as
//      the go-on byte.
//
// Any other line fault (a value out of place, a rejected block) is what it
// always was: echo mode until the PC's sweep, then the block in hand again.
//
// A BLOCK WE ACCEPTED, WHEN OUR REPLY DID NOT GO THROUGH
//
// The PC takes a block for delivered once its own echo of our reply's last
// nibble is out; a glitch on that echo leaves us unsure. So a block whose
// check byte matched is delivered (a record stored in its track's slot)
// before the reply goes out, and after the synchronisation that follows:
//
//   6. The PC turns to receive where the same block was due again: it had
//      our reply, and the block is done.
//   7. The PC sends where we were to send, and its block is the one we
//      accepted last: it never had our reply. Accept it again, then send.
//   8. In a restore, a record of the track where its go-on byte was due: the
//      go-on byte went through (it was 0x00) and the record is the track's
//      first. Records are stored by their own track and sector, so one that
//      comes in place of another is never taken for it.
//   9. A one-byte block of another value where the one we accepted should
//      come again is the PC's next block (wire.replaced_value tells): a block
//      sent again always has the same value. The disk ID's two bytes and
//      the go-on byte after them are sorted out that way.
//
// In echo mode a value with the toggle at 1 that no sweep explains gets a
// wrong answer, and lines that stand still for a while get a value with the
// toggle at 1: a PC that went on with an exchange we left then meets a line
// error at once and synchronises, instead of waiting on us for ever. Only
// while a block is in hand, and a few times: where we lost our place (rule
// 4) every value is echoed and the PC is left to wait on a quiet C64, so
// that its notice offers q rather than an endless round of synchronisations.
#pragma once

#include <atomic>
#include <cstdint>

#include "c64sim/faults.h"
#include "c64sim/sim_log.h"
#include "image/geometry.h"
#include "link/protocol.h"

struct CableRegisters;

enum class WireResult {
    ok,
    violation,    // the PC left the exchange: answer what it shows, sweep on
    faulted,      // we spoiled the exchange: wait for the PC's next move first
    stopped,      // the simulator is shutting down
    new_command,  // the PC began a new operation; its command is in Wire::command
    lost,         // we lost our place and synchronised again: a command is next
    // Inside the wire only:
    turned,       // the PC turned to receive where a byte of its block was due
    pc_sends,     // the PC sent a byte where it was to turn to receive
};

// The command bytes of the operations are in link/protocol.h.
bool wire_is_command(uint8_t value);

// The records of the track in hand of a restore, each in the slot of its
// sector, as they arrive.
struct TrackStore {
    int track = 0;
    int sectors = 0;
    int arrived_count = 0;
    bool arrived[kMaxSectorsPerTrack] = {};
    uint8_t records[kTrackBufferSize] = {};
};

// Empties the store for `track`.
void track_store_start(TrackStore& store, int track);
// True once every sector of the track has its record.
bool track_store_complete(const TrackStore& store);

struct Wire {
    CableRegisters* cable = nullptr;
    const std::atomic<bool>* stop = nullptr;
    FaultDice* dice = nullptr;  // null: no faults
    SimLog* log = nullptr;      // null: no log
    uint8_t lines = 0;          // the data lines as last seen
    uint32_t data = 0;          // the data register word as last seen (with its write count)
    uint32_t missed = 0;        // writes of the PC that the last wait did not see
    uint8_t status = 0;         // the status register as we last set it
    uint8_t low_bits = 0;       // what bits 0-2 of the status register show
    bool pc_sends = true;       // the PC's side is turned to send
    bool idle = true;           // between operations: waiting for a command
    // Part of the PC's next byte already seen by a turn that was not one.
    enum class Resume { none, high_on_lines, low_on_lines } resume = Resume::none;
    bool has_command = false;   // a new operation's command came with the last block
    uint8_t command = 0;
    // The block accepted last (its bytes and length): the one the PC sends
    // again if our reply to it did not reach it.
    uint8_t last_received[kRecordSize] = {};
    int last_received_length = 0;
    // Set by each wire_receive_block of one byte: the value it accepted
    // first when our reply to it did not reach the PC and the PC's next
    // block (another value) came in its place; else -1. The byte received
    // is then that next block.
    int replaced_value = -1;
    // Set by each wire_receive_block: a record came in place of the go-on
    // byte, and no go-on byte had come in this receive.
    bool go_on_unseen = false;
};

void wire_attach(Wire& wire, CableRegisters* cable, const std::atomic<bool>* stop);

// Echo mode until the PC has swept all 32 values and confirmed with 26.
// With `answer_current` the value already on the lines is answered first;
// with `block_in_hand` a PC left in an exchange gets wrong answers and lines
// at rest a few nudges (see above).
WireResult wire_sync(Wire& wire, bool answer_current, bool block_in_hand = false);

// One block of n bytes (1 or 261) from the PC into buf / from buf to the
// PC, repeated (with synchronisation) until it goes through. Return ok,
// stopped, or (rules 1, 2 and 4) new_command or lost: the operation in hand
// is over. With a store, a record (and, where a one-byte block is due, a
// record of the store's track: rule 8) goes into its slot there.
WireResult wire_receive_block(Wire& wire, uint8_t* buf, int n, TrackStore* store = nullptr);
WireResult wire_send_block(Wire& wire, const uint8_t* buf, int n);
// One byte from the PC that should be one of `answers` (rule 3).
WireResult wire_receive_answer(Wire& wire, uint8_t& value, const uint8_t* answers, int count,
                               TrackStore* store = nullptr);
// The command a new operation began with, if the last block brought one.
bool wire_take_command(Wire& wire, uint8_t& command);

// Marks the end of an operation: the next block is a command, sent at once
// by the PC whichever way the last exchange went.
void wire_end_operation(Wire& wire);
