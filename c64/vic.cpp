// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/vic.h"

namespace {

constexpr uint8_t kRegisterMask = 0x3F;
constexpr uint8_t kUsedRegisters = 0x2F;   // $D02F-$D03F are not connected
constexpr uint8_t kDen = 0x10;
constexpr uint8_t kYscroll = 0x07;
constexpr uint16_t kFirstDisplayLine = 0x30;
constexpr uint16_t kLastDisplayLine = 0xF7;
constexpr uint8_t kRegCollisionSprites = 0x1E, kRegCollisionData = 0x1F;
constexpr uint8_t kRegLightPenX = 0x13, kRegLightPenY = 0x14;
constexpr uint8_t kRegControl2 = 0x16;
constexpr uint8_t kFirstColourReg = 0x20;
constexpr uint8_t kIrqAny = 0x80;

// Bits the chip does not have read as 1.
uint8_t unused_bits(uint8_t reg)
{
    if (reg == kRegControl2) return 0xC0;
    if (reg == kVicRegMemory) return 0x01;
    if (reg == kVicRegIrqFlags) return 0x70;
    if (reg == kVicRegIrqMask) return 0xF0;
    if (reg >= kFirstColourReg) return 0xF0;
    return 0x00;
}

void compare_raster(Vic& vic)
{
    if (vic.line == vic.raster_compare) vic.irq_flags |= kVicIrqRaster;
}

void start_line(Vic& vic)
{
    vic.line = uint16_t((vic.line + 1) % vic.frame_lines);
    if (vic.line == 0) vic.den_on_line_30 = false;
    if (vic.line == kFirstDisplayLine && (vic.regs[kVicRegControl1] & kDen)) vic.den_on_line_30 = true;
    compare_raster(vic);
}

}  // namespace

void vic_reset(Vic& vic)
{
    const uint16_t lines = vic.frame_lines;
    const uint8_t cycles = vic.line_cycles;
    vic = Vic{};
    vic.frame_lines = lines;
    vic.line_cycles = cycles;
}

void vic_use_ntsc(Vic& vic)
{
    vic.frame_lines = kVicNtscLines;
    vic.line_cycles = kVicNtscCyclesPerLine;
}

bool vic_is_bad_line(const Vic& vic, uint16_t line)
{
    return vic.den_on_line_30 && line >= kFirstDisplayLine && line <= kLastDisplayLine &&
           (line & kYscroll) == (vic.regs[kVicRegControl1] & kYscroll);
}

uint8_t vic_read(Vic& vic, uint8_t reg)
{
    reg &= kRegisterMask;
    if (reg > kUsedRegisters) return 0xFF;
    switch (reg) {
    case kVicRegControl1: return uint8_t((vic.regs[reg] & 0x7F) | ((vic.line >> 1) & 0x80));
    case kVicRegRaster: return uint8_t(vic.line);
    case kRegLightPenX:
    case kRegLightPenY:
    case kRegCollisionSprites:
    case kRegCollisionData: return 0x00;
    case kVicRegIrqFlags: return uint8_t(vic.irq_flags | unused_bits(reg) | (vic_irq(vic) ? kIrqAny : 0));
    default: return uint8_t(vic.regs[reg] | unused_bits(reg));
    }
}

void vic_write(Vic& vic, uint8_t reg, uint8_t value)
{
    reg &= kRegisterMask;
    if (reg > kUsedRegisters) return;
    switch (reg) {
    case kVicRegControl1:
        vic.regs[reg] = value;
        vic.raster_compare = uint16_t((vic.raster_compare & 0xFF) | ((value & 0x80) << 1));
        if (vic.line == kFirstDisplayLine && (value & kDen)) vic.den_on_line_30 = true;
        compare_raster(vic);
        break;
    case kVicRegRaster:
        vic.regs[reg] = value;
        vic.raster_compare = uint16_t((vic.raster_compare & 0x100) | value);
        compare_raster(vic);
        break;
    case kVicRegIrqFlags: vic.irq_flags &= uint8_t(~value & 0x0F); break;
    case kVicRegIrqMask: vic.regs[reg] = uint8_t(value & 0x0F); break;
    default: vic.regs[reg] = value; break;
    }
}

int vic_tick(Vic& vic, uint64_t cycles)
{
    int bad_lines = 0;
    // A wait outside the CPU may span frames: walked line by line, two
    // steps a line, which is cheap beside the line's 63 cycles.
    while (cycles > 0) {
        const bool before_stun = vic.line_cycle < kVicBadLineStartCycle;
        const uint64_t to_next = vic_cycles_to_next_step(vic);
        if (cycles < to_next) {
            vic.line_cycle = uint8_t(vic.line_cycle + cycles);
            break;
        }
        cycles -= to_next;
        if (before_stun) {
            vic.line_cycle = kVicBadLineStartCycle;
            if (vic_is_bad_line(vic, vic.line)) bad_lines++;
        } else {
            vic.line_cycle = 0;
            start_line(vic);
        }
    }
    return bad_lines;
}

uint64_t vic_cycles_to_next_event(const Vic& vic)
{
    // A copy walked as vic_tick walks the VIC, step by step.
    Vic v = vic;
    uint64_t cycles = 0;
    for (int steps = 0; steps < 2 * kVicLines; steps++) {
        const bool before_stun = v.line_cycle < kVicBadLineStartCycle;
        cycles += vic_cycles_to_next_step(v);
        if (before_stun) {
            v.line_cycle = kVicBadLineStartCycle;
            if (vic_is_bad_line(v, v.line)) return cycles;
        } else {
            v.line_cycle = 0;
            start_line(v);
            if (v.line == v.raster_compare) return cycles;
        }
    }
    return cycles;
}

bool vic_irq(const Vic& vic) { return (vic.irq_flags & vic.regs[kVicRegIrqMask] & 0x0F) != 0; }
