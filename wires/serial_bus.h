// SPDX-License-Identifier: GPL-3.0-or-later
// The C64's serial bus as wires: ATN, CLOCK, DATA and RESET are
// open-collector lines, so a line is low whenever any party on it pulls it
// low and high (released) only when nobody does. Each party says which
// lines it pulls; the levels are what everyone reads.
//
// Bits, in the pull masks and in the levels alike:
//   bit 0  ATN    (the C64 alone drives it)
//   bit 1  CLOCK
//   bit 2  DATA
//   bit 3  RESET
// A level bit of 1 means the line is high (released); a pull bit of 1
// means the party pulls that line low.
#pragma once

#include <cstdint>

constexpr uint8_t kSerialAtn = 0x01;
constexpr uint8_t kSerialClock = 0x02;
constexpr uint8_t kSerialData = 0x04;
constexpr uint8_t kSerialReset = 0x08;
constexpr uint8_t kSerialAllLines = 0x0F;

// Parties on the bus: the C64 and up to three devices.
constexpr int kSerialParties = 4;
constexpr int kSerialPartyC64 = 0;

struct SerialBus {
    uint8_t pulls[kSerialParties] = {};  // per party: the lines it pulls low
};

// The lines as everyone reads them: high where no party pulls.
inline uint8_t serial_bus_levels(const SerialBus& bus)
{
    uint8_t pulled = 0;
    for (uint8_t p : bus.pulls) pulled |= p;
    return uint8_t(~pulled & kSerialAllLines);
}

// Sets the lines `party` pulls low (the others it releases).
inline void serial_bus_pull(SerialBus& bus, int party, uint8_t lines)
{
    bus.pulls[party] = uint8_t(lines & kSerialAllLines);
}
