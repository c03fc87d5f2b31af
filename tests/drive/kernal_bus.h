// SPDX-License-Identifier: GPL-3.0-or-later
// The drive's bus calls in the order the C64's KERNAL makes them for OPEN,
// CLOSE, PRINT# and GET#, so that the drive tests read like BASIC programs.
// Every call's status bits and busy time are gathered for the test to check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drive/drive1541.h"

struct KernalBus {
    Drive1541& drive;
    uint8_t status = 0;        // the ST bits of every call since the last reset_status
    uint64_t busy_us = 0;      // the drive's time for every call so far
    uint32_t last_unlisten_us = 0;

    explicit KernalBus(Drive1541& d) : drive(d) {}
};

// OPEN sa with a name: LISTEN, SECOND $F0|sa, the name, UNLISTEN. With an
// empty name the KERNAL sends nothing.
void kernal_open(KernalBus& bus, int sa, const std::string& name);
// CLOSE sa: LISTEN, SECOND $E0|sa, UNLISTEN.
void kernal_close(KernalBus& bus, int sa);
// PRINT# sa without the closing carriage return: LISTEN, SECOND $60|sa,
// the bytes, UNLISTEN.
void kernal_print(KernalBus& bus, int sa, const std::string& bytes);
// GET# sa until the drive signals the last byte, or `limit` bytes: TALK,
// TKSA $60|sa, ACPTR..., UNTALK. `statuses` gets each byte's ST bits.
std::string kernal_read(KernalBus& bus, int sa, int limit, std::vector<uint8_t>* statuses = nullptr);

// The whole message of the command channel.
std::string error_channel(KernalBus& bus);
// Sends `command` to the command channel and reads the message it leaves.
std::string command(KernalBus& bus, const std::string& command);
// The "M-R" answer of `count` bytes from `address`.
std::string memory_read(KernalBus& bus, uint16_t address, int count);
// "U1:ch 0 t s" and the 256 bytes then read from the channel.
std::string read_block(KernalBus& bus, int sa, int track, int sector, std::string* message = nullptr);
// "B-P ch 0", the 256 bytes, "U2:ch 0 t s"; returns the message.
std::string write_block(KernalBus& bus, int sa, int track, int sector, const std::string& bytes);

// The line the drive gives for an error: message(0, " OK") is "00, OK,00,00\r".
std::string message(int code, const char* text, int track = 0, int sector = 0);
