// SPDX-License-Identifier: GPL-3.0-or-later
#include "m6502/opcodes.h"

// The table's own checks, made once at compile time.

namespace {

// A row listed twice under one opcode would silently hide another one.
constexpr int documented_count()
{
    int count = 0;
    for (const M6502Opcode& entry : kM6502Opcodes) count += entry.operation != kUndocumented;
    return count;
}
static_assert(sizeof m6502_opcode_rows::kRows / sizeof m6502_opcode_rows::kRows[0] == 151,
              "the documented 6502 has 151 opcodes");
static_assert(documented_count() == 151, "two rows share an opcode byte");

}  // namespace
