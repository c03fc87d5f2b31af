// SPDX-License-Identifier: GPL-3.0-or-later
// The 1541 on device 8 as the C64's serial bus meets it: the calls that the
// KERNAL's serial routines make (LISTEN and SECOND, CIOUT, UNLISTEN, TALK
// and TKSA, ACPTR, UNTALK), each taking the time a real drive would. The
// DOS's commands, the channels with their buffers and the disk are kept
// apart behind this, so that each can change on its own.
#pragma once

#include <cstdint>

struct Drive1541;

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
// long the drive took, in microseconds of a real C64 with a 1541 (the
// machine waits that long only when it runs at the real speed).
struct BusReply {
    uint8_t status = 0;      // kStatus... bits
    uint8_t byte = 0;        // the byte an ACPTR read
    uint32_t busy_us = 0;
    uint32_t bus_us = 0;     // of busy_us, the bytes on the serial bus
};

BusReply bus_listen(Drive1541& drive, uint8_t device, uint8_t secondary);
BusReply bus_ciout(Drive1541& drive, uint8_t byte);
BusReply bus_unlisten(Drive1541& drive);
BusReply bus_talk(Drive1541& drive, uint8_t device, uint8_t secondary);
BusReply bus_acptr(Drive1541& drive);
BusReply bus_untalk(Drive1541& drive);
