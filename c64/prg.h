// SPDX-License-Identifier: GPL-3.0-or-later
// A C64 program file (.prg): a two-byte load address, then the bytes to put
// there. A program saved from BASIC starts with a BASIC line such as
// `10 SYS 2064`; the address after SYS is where its machine code starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Prg {
    uint16_t load_address = 0;
    std::vector<uint8_t> bytes;   // without the load address
    uint16_t start_address = 0;   // the SYS address of a BASIC stub, else the load address
};

// Reads a .prg file. False with `error` set when it cannot be read, holds no
// bytes after its address, or would run past $FFFF.
bool prg_load_file(const std::string& path, Prg& prg, std::string& error);
// The same for bytes in memory.
bool prg_from_bytes(const std::vector<uint8_t>& file, Prg& prg, std::string& error);

// The SYS address of a BASIC line at the start of `bytes` loaded at `load`,
// or -1 when the program does not start with a BASIC line holding SYS and a
// decimal address.
long prg_sys_address(uint16_t load, const std::vector<uint8_t>& bytes);
