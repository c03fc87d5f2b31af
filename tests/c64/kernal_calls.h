// SPDX-License-Identifier: GPL-3.0-or-later
// The KERNAL call sequences a C64 program makes for OPEN, PRINT#, GET# and
// CLOSE, emitted as 6502 code, with the names and commands they use placed
// in a data area of the machine's RAM.
#pragma once

#include <cstdint>
#include <string>

#include "c64/machine.h"
#include "tests/support/asm6502.h"

struct DataArea {
    Machine& m;
    uint16_t next = 0xC800;
    struct Text {
        uint16_t address;
        uint8_t length;
    };
    Text put(const std::string& bytes);
};

// OPEN lfn,8,sa,"name"
void emit_open(Asm6502& a, uint8_t lfn, uint8_t sa, DataArea::Text name);
// PRINT#lfn, text (no carriage return)
void emit_print(Asm6502& a, const std::string& label, uint8_t lfn, DataArea::Text text);
// GET#lfn up to and including a carriage return, into dest.
void emit_read_line(Asm6502& a, const std::string& label, uint8_t lfn, uint16_t dest);
// GET#lfn of `count` bytes (0: 256) into dest.
void emit_read_bytes(Asm6502& a, const std::string& label, uint8_t lfn, uint16_t dest, uint8_t count);
// PRINT#lfn of `count` bytes (0: 256) from src.
void emit_write_bytes(Asm6502& a, const std::string& label, uint8_t lfn, uint16_t src, uint8_t count);
// CLOSE lfn
void emit_close(Asm6502& a, uint8_t lfn);

// The bytes at `address` up to and including the first carriage return.
std::string line_at(const Machine& m, uint16_t address);
