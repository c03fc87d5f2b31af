// SPDX-License-Identifier: GPL-3.0-or-later
// The 6502's opcode table: for each of the 256 opcode bytes its operation,
// addressing mode and cycle count. The 151 documented opcodes are listed in
// one place (here); every other byte is kUndocumented.
#pragma once

#include <array>
#include <cstdint>

enum M6502Operation : uint8_t {
    kUndocumented,
    kAdc, kAnd, kAsl, kBcc, kBcs, kBeq, kBit, kBmi, kBne, kBpl, kBrk, kBvc, kBvs,
    kClc, kCld, kCli, kClv, kCmp, kCpx, kCpy, kDec, kDex, kDey, kEor, kInc, kInx,
    kIny, kJmp, kJsr, kLda, kLdx, kLdy, kLsr, kNop, kOra, kPha, kPhp, kPla, kPlp,
    kRol, kRor, kRti, kRts, kSbc, kSec, kSed, kSei, kSta, kStx, kSty, kTax, kTay,
    kTsx, kTxa, kTxs, kTya,
};

enum M6502Mode : uint8_t {
    kImplied,      // no operand (also the stack operations, BRK, RTS, RTI)
    kAccumulator,  // ASL A, LSR A, ROL A, ROR A
    kImmediate,    // #$nn
    kZeroPage,     // $nn
    kZeroPageX,    // $nn,X (wraps within page 0)
    kZeroPageY,    // $nn,Y (wraps within page 0)
    kAbsolute,     // $nnnn
    kAbsoluteX,    // $nnnn,X
    kAbsoluteY,    // $nnnn,Y
    kIndirect,     // ($nnnn), JMP only, with the page wrap at $xxFF
    kIndirectX,    // ($nn,X)
    kIndirectY,    // ($nn),Y
    kRelative,     // branches: a signed offset from the next instruction
};

struct M6502Opcode {
    M6502Operation operation = kUndocumented;
    M6502Mode mode = kImplied;
    uint8_t cycles = 0;          // without the extras below
    bool page_cross_extra = false;  // one more cycle when the indexed address crosses a page
};

namespace m6502_opcode_rows {

struct Row {
    uint8_t opcode;
    M6502Operation operation;
    M6502Mode mode;
    uint8_t cycles;
    bool page_cross_extra;
};

constexpr bool X = true;   // one more cycle on a page crossing
constexpr bool _ = false;

// The documented NMOS 6502 instruction set, by mnemonic. Stores and
// read-modify-write instructions always take their indexed extra cycle, so
// it is in their count; loads, compares and arithmetic take it only when
// the indexed address crosses a page. Taken branches add their own extras.
constexpr Row kRows[] = {
    {0x69, kAdc, kImmediate, 2, _}, {0x65, kAdc, kZeroPage, 3, _}, {0x75, kAdc, kZeroPageX, 4, _},
    {0x6D, kAdc, kAbsolute, 4, _},  {0x7D, kAdc, kAbsoluteX, 4, X}, {0x79, kAdc, kAbsoluteY, 4, X},
    {0x61, kAdc, kIndirectX, 6, _}, {0x71, kAdc, kIndirectY, 5, X},

    {0x29, kAnd, kImmediate, 2, _}, {0x25, kAnd, kZeroPage, 3, _}, {0x35, kAnd, kZeroPageX, 4, _},
    {0x2D, kAnd, kAbsolute, 4, _},  {0x3D, kAnd, kAbsoluteX, 4, X}, {0x39, kAnd, kAbsoluteY, 4, X},
    {0x21, kAnd, kIndirectX, 6, _}, {0x31, kAnd, kIndirectY, 5, X},

    {0x0A, kAsl, kAccumulator, 2, _}, {0x06, kAsl, kZeroPage, 5, _}, {0x16, kAsl, kZeroPageX, 6, _},
    {0x0E, kAsl, kAbsolute, 6, _},    {0x1E, kAsl, kAbsoluteX, 7, _},

    {0x90, kBcc, kRelative, 2, _}, {0xB0, kBcs, kRelative, 2, _}, {0xF0, kBeq, kRelative, 2, _},
    {0x30, kBmi, kRelative, 2, _}, {0xD0, kBne, kRelative, 2, _}, {0x10, kBpl, kRelative, 2, _},
    {0x50, kBvc, kRelative, 2, _}, {0x70, kBvs, kRelative, 2, _},

    {0x24, kBit, kZeroPage, 3, _}, {0x2C, kBit, kAbsolute, 4, _},

    {0x00, kBrk, kImplied, 7, _},

    {0x18, kClc, kImplied, 2, _}, {0xD8, kCld, kImplied, 2, _}, {0x58, kCli, kImplied, 2, _},
    {0xB8, kClv, kImplied, 2, _},

    {0xC9, kCmp, kImmediate, 2, _}, {0xC5, kCmp, kZeroPage, 3, _}, {0xD5, kCmp, kZeroPageX, 4, _},
    {0xCD, kCmp, kAbsolute, 4, _},  {0xDD, kCmp, kAbsoluteX, 4, X}, {0xD9, kCmp, kAbsoluteY, 4, X},
    {0xC1, kCmp, kIndirectX, 6, _}, {0xD1, kCmp, kIndirectY, 5, X},

    {0xE0, kCpx, kImmediate, 2, _}, {0xE4, kCpx, kZeroPage, 3, _}, {0xEC, kCpx, kAbsolute, 4, _},
    {0xC0, kCpy, kImmediate, 2, _}, {0xC4, kCpy, kZeroPage, 3, _}, {0xCC, kCpy, kAbsolute, 4, _},

    {0xC6, kDec, kZeroPage, 5, _}, {0xD6, kDec, kZeroPageX, 6, _}, {0xCE, kDec, kAbsolute, 6, _},
    {0xDE, kDec, kAbsoluteX, 7, _},
    {0xCA, kDex, kImplied, 2, _}, {0x88, kDey, kImplied, 2, _},

    {0x49, kEor, kImmediate, 2, _}, {0x45, kEor, kZeroPage, 3, _}, {0x55, kEor, kZeroPageX, 4, _},
    {0x4D, kEor, kAbsolute, 4, _},  {0x5D, kEor, kAbsoluteX, 4, X}, {0x59, kEor, kAbsoluteY, 4, X},
    {0x41, kEor, kIndirectX, 6, _}, {0x51, kEor, kIndirectY, 5, X},

    {0xE6, kInc, kZeroPage, 5, _}, {0xF6, kInc, kZeroPageX, 6, _}, {0xEE, kInc, kAbsolute, 6, _},
    {0xFE, kInc, kAbsoluteX, 7, _},
    {0xE8, kInx, kImplied, 2, _}, {0xC8, kIny, kImplied, 2, _},

    {0x4C, kJmp, kAbsolute, 3, _}, {0x6C, kJmp, kIndirect, 5, _},
    {0x20, kJsr, kAbsolute, 6, _},

    {0xA9, kLda, kImmediate, 2, _}, {0xA5, kLda, kZeroPage, 3, _}, {0xB5, kLda, kZeroPageX, 4, _},
    {0xAD, kLda, kAbsolute, 4, _},  {0xBD, kLda, kAbsoluteX, 4, X}, {0xB9, kLda, kAbsoluteY, 4, X},
    {0xA1, kLda, kIndirectX, 6, _}, {0xB1, kLda, kIndirectY, 5, X},

    {0xA2, kLdx, kImmediate, 2, _}, {0xA6, kLdx, kZeroPage, 3, _}, {0xB6, kLdx, kZeroPageY, 4, _},
    {0xAE, kLdx, kAbsolute, 4, _},  {0xBE, kLdx, kAbsoluteY, 4, X},

    {0xA0, kLdy, kImmediate, 2, _}, {0xA4, kLdy, kZeroPage, 3, _}, {0xB4, kLdy, kZeroPageX, 4, _},
    {0xAC, kLdy, kAbsolute, 4, _},  {0xBC, kLdy, kAbsoluteX, 4, X},

    {0x4A, kLsr, kAccumulator, 2, _}, {0x46, kLsr, kZeroPage, 5, _}, {0x56, kLsr, kZeroPageX, 6, _},
    {0x4E, kLsr, kAbsolute, 6, _},    {0x5E, kLsr, kAbsoluteX, 7, _},

    {0xEA, kNop, kImplied, 2, _},

    {0x09, kOra, kImmediate, 2, _}, {0x05, kOra, kZeroPage, 3, _}, {0x15, kOra, kZeroPageX, 4, _},
    {0x0D, kOra, kAbsolute, 4, _},  {0x1D, kOra, kAbsoluteX, 4, X}, {0x19, kOra, kAbsoluteY, 4, X},
    {0x01, kOra, kIndirectX, 6, _}, {0x11, kOra, kIndirectY, 5, X},

    {0x48, kPha, kImplied, 3, _}, {0x08, kPhp, kImplied, 3, _}, {0x68, kPla, kImplied, 4, _},
    {0x28, kPlp, kImplied, 4, _},

    {0x2A, kRol, kAccumulator, 2, _}, {0x26, kRol, kZeroPage, 5, _}, {0x36, kRol, kZeroPageX, 6, _},
    {0x2E, kRol, kAbsolute, 6, _},    {0x3E, kRol, kAbsoluteX, 7, _},

    {0x6A, kRor, kAccumulator, 2, _}, {0x66, kRor, kZeroPage, 5, _}, {0x76, kRor, kZeroPageX, 6, _},
    {0x6E, kRor, kAbsolute, 6, _},    {0x7E, kRor, kAbsoluteX, 7, _},

    {0x40, kRti, kImplied, 6, _}, {0x60, kRts, kImplied, 6, _},

    {0xE9, kSbc, kImmediate, 2, _}, {0xE5, kSbc, kZeroPage, 3, _}, {0xF5, kSbc, kZeroPageX, 4, _},
    {0xED, kSbc, kAbsolute, 4, _},  {0xFD, kSbc, kAbsoluteX, 4, X}, {0xF9, kSbc, kAbsoluteY, 4, X},
    {0xE1, kSbc, kIndirectX, 6, _}, {0xF1, kSbc, kIndirectY, 5, X},

    {0x38, kSec, kImplied, 2, _}, {0xF8, kSed, kImplied, 2, _}, {0x78, kSei, kImplied, 2, _},

    {0x85, kSta, kZeroPage, 3, _},  {0x95, kSta, kZeroPageX, 4, _}, {0x8D, kSta, kAbsolute, 4, _},
    {0x9D, kSta, kAbsoluteX, 5, _}, {0x99, kSta, kAbsoluteY, 5, _}, {0x81, kSta, kIndirectX, 6, _},
    {0x91, kSta, kIndirectY, 6, _},

    {0x86, kStx, kZeroPage, 3, _}, {0x96, kStx, kZeroPageY, 4, _}, {0x8E, kStx, kAbsolute, 4, _},
    {0x84, kSty, kZeroPage, 3, _}, {0x94, kSty, kZeroPageX, 4, _}, {0x8C, kSty, kAbsolute, 4, _},

    {0xAA, kTax, kImplied, 2, _}, {0xA8, kTay, kImplied, 2, _}, {0xBA, kTsx, kImplied, 2, _},
    {0x8A, kTxa, kImplied, 2, _}, {0x9A, kTxs, kImplied, 2, _}, {0x98, kTya, kImplied, 2, _},
};

constexpr std::array<M6502Opcode, 256> build_table()
{
    std::array<M6502Opcode, 256> table{};
    for (const Row& row : kRows) table[row.opcode] = {row.operation, row.mode, row.cycles, row.page_cross_extra};
    return table;
}

}  // namespace m6502_opcode_rows

// Indexed by the opcode byte; known at compile time, so that the core can
// run each opcode through code of its own.
inline constexpr std::array<M6502Opcode, 256> kM6502Opcodes = m6502_opcode_rows::build_table();
