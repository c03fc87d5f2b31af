// SPDX-License-Identifier: GPL-3.0-or-later
// The 6510's own I/O port at $00 (data direction) and $01 (data), and the
// memory banking its low three lines select.
//
// Lines 0-2 (LORAM, HIRAM, CHAREN) have pull-ups: a line set as an input
// reads 1, so the banking follows the pin levels, not the latch. Line 4 (the
// cassette sense) reads 1, as with no datasette key held. Not emulated: the
// cassette motor and write lines (bits 3 and 5 are kept but drive nothing),
// and the fading of bits 6-7.
#pragma once

#include <cstdint>

struct CpuPort {
    uint8_t ddr = 0x2F;   // as the KERNAL sets it at power-on
    uint8_t latch = 0x37;
};

// What $00 / $01 read.
uint8_t cpu_port_read(const CpuPort& port, uint16_t address);
void cpu_port_write(CpuPort& port, uint16_t address, uint8_t value);

// What sits at $A000-$BFFF, $D000-$DFFF and $E000-$FFFF for the current lines.
struct Banking {
    bool basic = false;    // BASIC ROM at $A000-$BFFF
    bool kernal = false;   // KERNAL ROM at $E000-$FFFF
    bool io = false;       // I/O at $D000-$DFFF
    bool charrom = false;  // character ROM at $D000-$DFFF
};
Banking cpu_port_banking(const CpuPort& port);
