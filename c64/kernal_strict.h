// SPDX-License-Identifier: GPL-3.0-or-later
// What a served KERNAL call leaves behind beyond what its documentation
// promises. A program that calls the real ROM finds the registers the call
// lists as affected, and the flags, as the ROM's code happened to leave
// them; the served calls give those seeded random values instead, so that a
// program relying on more than the documented results fails here as it
// would on some machine, and a run can still be repeated from its seed.
//
// Kept: the registers a call does not list as affected, its result in A,
// the carry where the call reports errors with it (and A then holding the
// error number), the decimal flag (no KERNAL routine sets it) and the
// interrupt flag as the routine leaves it. Everything else is drawn anew.
// The rules and their sources are in c64/c64_rules.md.
#pragma once

#include <cstdint>
#include <random>

struct M6502;

enum KernalKeeps : uint8_t {
    kKeepsA = 1,       // A keeps its value from before the call
    kKeepsX = 2,
    kKeepsY = 4,
    kResultInA = 8,    // A holds the call's result
    kCarryIsError = 16 // the carry tells error (A: its number) from success
};

struct KernalCallRule {
    uint16_t address;
    const char* name;
    uint8_t keeps;  // KernalKeeps
};

// The rule for the jump-table entry at `address`; null for any other address
// (the interrupt entries and handlers, which a program does not call).
const KernalCallRule* kernal_call_rule(uint16_t address);

// Gives the registers and flags the rule does not keep random values from
// `rng`. `before` is the CPU as the program called the routine.
void kernal_scramble(const KernalCallRule& rule, const M6502& before, M6502& after, std::mt19937& rng);
