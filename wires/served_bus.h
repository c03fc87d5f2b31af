// SPDX-License-Identifier: GPL-3.0-or-later
// The serial bus at the level of the KERNAL's serial calls, for a C64 whose
// KERNAL is served: the served routines hand each call (LISTEN and SECOND,
// CIOUT, UNLISTEN, TALK and TKSA, ACPTR, UNTALK) to the device behind this
// hook at a moment of the board's clock (wires/board.h), and the routine
// returns at the moment the reply says the device is done with it, as the
// KERNAL's routine waits out the device's handshake. Without a hook nobody
// is on the bus.
#pragma once

#include <cstdint>

// The secondary address byte as the KERNAL sends it after LISTEN or TALK:
// 0x60 | sa (data), 0xE0 | sa (close), 0xF0 | sa (open, the name follows).
constexpr uint8_t kBusData = 0x60;
constexpr uint8_t kBusClose = 0xE0;
constexpr uint8_t kBusOpen = 0xF0;

// The status bits, as the KERNAL keeps them in ST.
constexpr uint8_t kStatusTimeoutWrite = 0x01;  // CIOUT with nobody listening
constexpr uint8_t kStatusTimeoutRead = 0x02;   // ACPTR with nobody talking, or on a channel not open
constexpr uint8_t kStatusEoi = 0x40;           // the byte an ACPTR read is the last one
constexpr uint8_t kStatusNotPresent = 0x80;    // no device with that number

// What a bus call tells the KERNAL: the status bits it ORs into ST, and how
// long the drive took, in microseconds of a real C64 with a 1541.
struct BusReply {
    uint8_t status = 0;      // kStatus... bits
    uint8_t byte = 0;        // the byte an ACPTR read
    uint32_t busy_us = 0;
    uint32_t bus_us = 0;     // of busy_us, the bytes on the serial bus
    uint64_t done = 0;       // on the served bus: the moment the device is done (at or before the call: at once)
};

enum class BusCall : uint8_t { listen, ciout, unlisten, talk, acptr, untalk };

struct ServedBus {
    // One call at `moment`: `device` and `byte` (the secondary address, or
    // the byte CIOUT sends) where the call takes them.
    BusReply (*call)(void* context, BusCall call, uint8_t device, uint8_t byte, uint64_t moment) = nullptr;
    void* context = nullptr;
};
