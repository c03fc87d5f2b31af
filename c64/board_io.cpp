// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/board_io.h"

#include "c64/machine.h"

namespace {

constexpr uint8_t kUnmappedByte = 0x00;    // SID read-back, I/O 1 and 2
constexpr uint8_t kColourRamHighBits = 0xF0;  // not connected: read as 1 here
constexpr uint8_t kAtnOut = 0x08, kClockOut = 0x10, kDataOut = 0x20;
constexpr uint8_t kClockIn = 0x40, kDataIn = 0x80;
constexpr uint8_t kVicBankBits = 0x03;

bool is_vic(uint16_t a) { return a < 0xD400; }
bool is_sid(uint16_t a) { return a >= 0xD400 && a < 0xD800; }
bool is_colour_ram(uint16_t a) { return a >= 0xD800 && a < 0xDC00; }
bool is_cia2(uint16_t a) { return a >= 0xDD00 && a < 0xDE00; }

// Every other machine on the board brought up to this moment, so that it
// has answered every change before the C64 reads or changes the lines.
void bring_others_up(Machine& m)
{
    if (m.board) board_sync(*m.board, m.board_place, board_moment(*m.board, m.board_place, m.cpu.cycles));
}

// The serial lines as CIA 2 finds them on PA6/PA7 (all high with nothing on
// the bus).
void take_serial_lines(Machine& m)
{
    const uint8_t levels = m.board ? serial_bus_levels(m.board->serial) : kSerialAllLines;
    uint8_t outside = uint8_t(~(kClockIn | kDataIn));
    if (levels & kSerialClock) outside |= kClockIn;
    if (levels & kSerialData) outside |= kDataIn;
    m.cia2.a.outside = outside;
}

// What CIA 2's outputs pull through the inverting drivers.
void put_serial_lines(Machine& m)
{
    const uint8_t pins = uint8_t(m.cia2.a.latch | ~m.cia2.a.ddr);
    uint8_t pulls = 0;
    if (pins & kAtnOut) pulls |= kSerialAtn;
    if (pins & kClockOut) pulls |= kSerialClock;
    if (pins & kDataOut) pulls |= kSerialData;
    if (m.board) serial_bus_pull(m.board->serial, kSerialPartyC64, pulls);
}

}  // namespace

uint8_t board_io_read(Machine& m, uint16_t a)
{
    if (is_vic(a)) return vic_read(m.vic, uint8_t(a));
    if (is_sid(a)) return kUnmappedByte;
    if (is_colour_ram(a)) return uint8_t(kColourRamHighBits | m.colour_ram[a & 0x3FF]);
    if (is_cia2(a)) {
        const uint8_t reg = uint8_t(a & 0x0F);
        if (reg == kCiaPra) {
            bring_others_up(m);
            take_serial_lines(m);
        }
        const uint8_t value = cia_read(m.cia2, reg);
        if (reg == kCiaIcr) board_update_interrupts(m);  // the only read that changes the chip's interrupt
        return value;
    }
    return kUnmappedByte;
}

void board_io_write(Machine& m, uint16_t a, uint8_t v)
{
    if (is_vic(a)) {
        vic_write(m.vic, uint8_t(a), v);
        board_update_interrupts(m);
    } else if (is_colour_ram(a)) {
        m.colour_ram[a & 0x3FF] = uint8_t(v & 0x0F);
    } else if (is_cia2(a)) {
        bring_others_up(m);
        cia_write(m.cia2, uint8_t(a & 0x0F), v);
        put_serial_lines(m);
        bring_others_up(m);
        board_update_interrupts(m);
    }
}

int board_tick(Machine& m, uint64_t cycles)
{
    cia_tick(m.cia2, cycles);
    return vic_tick(m.vic, cycles);
}

void board_update_interrupts(Machine& m)
{
    m6502_set_irq(m.cpu, cia_irq(m.cia1) || (m.roms && vic_irq(m.vic)));
    if (!m.roms) return;
    // NMI is taken on the falling edge: CIA 2 pulling the line anew.
    const bool low = cia_irq(m.cia2);
    if (low && !m.nmi_line_low) m6502_nmi(m.cpu);
    m.nmi_line_low = low;
}

uint16_t board_screen_address(const Machine& m)
{
    const uint8_t bank = uint8_t(~cia_pins(m.cia2.a) & kVicBankBits);
    return uint16_t(bank * 0x4000 + (m.vic.regs[kVicRegMemory] >> 4) * 0x400);
}

uint64_t board_cycles_to_raster_compare(const Machine& m)
{
    const int frame = m.vic.frame_lines;
    if (!(m.vic.regs[kVicRegIrqMask] & kVicIrqRaster) || m.vic.raster_compare >= frame) return UINT64_MAX;
    int lines = (m.vic.raster_compare - m.vic.line + frame) % frame;
    if (lines == 0) lines = frame;
    return uint64_t(lines) * m.vic.line_cycles - m.vic.line_cycle;
}
