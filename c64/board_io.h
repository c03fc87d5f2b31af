// SPDX-License-Identifier: GPL-3.0-or-later
// The C64's I/O area as its ROMs meet it, for a machine that runs KERNAL and
// BASIC images: the VIC-II at $D000, the SID at $D400 (writes ignored),
// colour RAM at $D800 (4 bits a cell), CIA 1 at $DC00 with the keyboard and
// the control ports on its ports, CIA 2 at $DD00 with the VIC's bank and the
// serial bus on port A and its interrupt on the NMI line. Each chip's
// registers repeat through its area, as the board decodes only the low
// address lines. The rules and their sources are in c64/c64_rules.md.
//
// CIA 2 port A:
//   PA0-PA1  VIC bank, inverted (%11 = bank 0 at $0000)
//   PA3-PA5  ATN, CLOCK and DATA out, through inverting open-collector
//            drivers (7406): a 1 pulls the line low
//   PA6-PA7  CLOCK and DATA in: the line's level (1 = high)
//
// Not emulated: the user port, RS-232 on PA2 and port B, the I/O 1 and 2
// areas at $DE00-$DFFF (read 0, as with no cartridge) and the SID's
// read-back registers (read 0).
#pragma once

#include <cstdint>

struct Machine;

uint8_t board_io_read(Machine& m, uint16_t address);
void board_io_write(Machine& m, uint16_t address, uint8_t value);
// Lets `cycles` pass for CIA 2 and the VIC; returns the bad lines that began.
int board_tick(Machine& m, uint64_t cycles);
// Puts the IRQ line (CIA 1, the VIC) and the NMI line (CIA 2) where the chips hold them.
void board_update_interrupts(Machine& m);
// Where the VIC reads the text screen: its bank from CIA 2, the 1 KiB within from $D018.
uint16_t board_screen_address(const Machine& m);
// Cycles until the VIC's raster interrupt next fires (UINT64_MAX when it cannot).
uint64_t board_cycles_to_raster_compare(const Machine& m);
