// SPDX-License-Identifier: GPL-3.0-or-later
// The PC cable's lines as a machine on the board meets them: the PC's data
// word to read and the status register to set. The host behind the hooks
// decides what is at the other end (a shared cable file, a test's fake, a
// cable whose lines glitch); the machine only reads and sets lines. With
// `read` null nothing is on the control ports.
#pragma once

#include <cstdint>

struct CableLines {
    // The PC's data word: bits 0-4 the five data lines (0 = low), bits 8-31
    // how many times the PC has written it, so that a write between two
    // reads can be told.
    uint32_t (*read)(void* context) = nullptr;
    // The status register exactly as the PC will read it.
    void (*write)(void* context, uint8_t status) = nullptr;
    void* context = nullptr;
};

inline bool cable_lines_present(const CableLines& lines) { return lines.read != nullptr; }
