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
#pragma once

#include <atomic>
#include <cstdint>

#include "c64sim/faults.h"
#include "c64sim/sim_log.h"

struct CableRegisters;

enum class WireResult {
    ok,
    violation,  // the PC left the exchange: answer what it shows, sweep on
    faulted,    // we spoiled the exchange: wait for the PC's next move first
    stopped,    // the simulator is shutting down
};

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
};

void wire_attach(Wire& wire, CableRegisters* cable, const std::atomic<bool>* stop);

// Echo mode until the PC has swept all 32 values and confirmed with 26.
// With `answer_current` the value already on the lines is answered first.
WireResult wire_sync(Wire& wire, bool answer_current);

// One block of n bytes from the PC into buf / from buf to the PC, repeated
// (with synchronisation) until it goes through. Return ok or stopped.
WireResult wire_receive_block(Wire& wire, uint8_t* buf, int n);
WireResult wire_send_block(Wire& wire, const uint8_t* buf, int n);

// Marks the end of an operation: the next block is a command, sent at once
// by the PC whichever way the last exchange went.
void wire_end_operation(Wire& wire);
