// SPDX-License-Identifier: GPL-3.0-or-later
// The VIC-II (6569, PAL) as the CPU meets it: its 47 registers at
// $D000-$D3FF (mirrored every 64 bytes), the raster counter, the raster
// interrupt with $D019/$D01A on the IRQ line, and the bad lines that take
// the bus from the CPU.
//
//            +-----------+
//    D0-D7  -|  6569     |- /IRQ      raster interrupt (and the unemulated
//    A0-A5  -|  VIC-II   |- BA        collisions and light pen); BA low:
//            +-----------+            the CPU waits (a bad line)
//
// Timing: 63 cycles a line, 312 lines a frame (the NTSC 6567R8: 65 cycles,
// 263 lines, with vic_use_ntsc). A bad line takes 40 cycles
// from the CPU from cycle 12 of the line it falls on (the real chip stops
// the CPU at its first read after BA falls, 40 to 43 cycles in all; the up
// to 3 cycles between BA falling and that read are not counted).
//
// Not emulated: the picture (sprites, graphics, borders), the sprite DMA
// cycles, collisions (read 0) and the light pen (reads 0). The rules and
// their sources are in c64/c64_rules.md.
#pragma once

#include <cstdint>

constexpr int kVicCyclesPerLine = 63;
constexpr int kVicLines = 312;
constexpr int kVicNtscCyclesPerLine = 65;
constexpr int kVicNtscLines = 263;
constexpr int kVicBadLineCycles = 40;
constexpr int kVicBadLineStartCycle = 12;  // the bus is taken from here on a bad line

constexpr uint8_t kVicRegControl1 = 0x11;  // bit 7: raster bit 8; bit 4 DEN; bits 0-2 YSCROLL
constexpr uint8_t kVicRegRaster = 0x12;
constexpr uint8_t kVicRegMemory = 0x18;    // bits 4-7: the screen's 1 KiB within the bank
constexpr uint8_t kVicRegIrqFlags = 0x19;
constexpr uint8_t kVicRegIrqMask = 0x1A;
constexpr uint8_t kVicIrqRaster = 0x01;

struct Vic {
    uint8_t regs[0x40] = {};        // as last written
    uint16_t raster_compare = 0;
    uint8_t irq_flags = 0;
    uint16_t line = 0;              // the current raster line
    uint8_t line_cycle = 0;         // cycles of it passed
    bool den_on_line_30 = false;    // DEN was set during line $30 of this frame
    uint16_t frame_lines = kVicLines;          // the chip's lines a frame and cycles a line,
    uint8_t line_cycles = kVicCyclesPerLine;   // kept across a reset
};

void vic_reset(Vic& vic);
// The NTSC chip's line and frame lengths from now on.
void vic_use_ntsc(Vic& vic);
uint8_t vic_read(Vic& vic, uint8_t reg);
void vic_write(Vic& vic, uint8_t reg, uint8_t value);
// Lets `cycles` pass; returns how many bad lines took the bus in them.
int vic_tick(Vic& vic, uint64_t cycles);
// Cycles until the VIC's next step of its own: the moment a bad line would
// take the bus (cycle 12 of the line) or the start of the next line. Fewer
// cycles than these pass without anything of the VIC's changing but the
// count of the line's cycles.
inline uint64_t vic_cycles_to_next_step(const Vic& vic)
{
    return vic.line_cycle < kVicBadLineStartCycle ? uint64_t(kVicBadLineStartCycle - vic.line_cycle)
                                                  : uint64_t(vic.line_cycles - vic.line_cycle);
}
// True while an enabled interrupt flag is set.
bool vic_irq(const Vic& vic);
// Cycles until the VIC next does something the CPU meets without reading
// it: a bad line takes the bus, or the raster reaches the compare line (its
// interrupt flag). With the registers as they are; at most a frame ahead.
uint64_t vic_cycles_to_next_event(const Vic& vic);
// Whether raster line `line` is a bad line with the registers as they are.
bool vic_is_bad_line(const Vic& vic, uint16_t line);
