// SPDX-License-Identifier: GPL-3.0-or-later
// The 6502's opcode table: for each of the 256 opcode bytes its operation,
// addressing mode and cycle count. The 151 documented opcodes are listed in
// one place (opcodes.cpp); every other byte is kUndocumented.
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

// Indexed by the opcode byte.
extern const std::array<M6502Opcode, 256> kM6502Opcodes;
