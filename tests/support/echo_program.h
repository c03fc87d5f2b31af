// SPDX-License-Identifier: GPL-3.0-or-later
// A small C64 program that answers the PC's synchronisation on the cable:
// it echoes every value on control port 2 (CIA 1 port A bits 0-4) onto
// control port 1 (port B bits 0-4) by the echo rule, and after a complete
// sweep answers the confirming 26 with all five status lines high, then
// returns into BASIC.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/asm6502.h"

// The program's code at `origin`.
Asm6502 sweep_echo_code(uint16_t origin);
// The program as a .prg file: a BASIC line `10 SYS 2061` at $0801 with the
// code right behind it, as a program saved on a C64 looks.
std::vector<uint8_t> sweep_echo_prg();
