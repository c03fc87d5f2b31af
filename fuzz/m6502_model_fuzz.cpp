// SPDX-License-Identifier: GPL-3.0-or-later
// The 6502 core against a plain model on random instruction streams: the
// load, store, transfer, flag, stack, logic, shift, increment and compare
// instructions and ADC/SBC in binary and decimal mode (with the NMOS flag
// results), in immediate, implied and zero-page forms. After every
// instruction the registers, the flags, the cycles and the zero page and
// stack must agree.
//
// Input: pairs of bytes, an instruction picked from the table and its
// operand.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "m6502/m6502.h"

namespace {

enum class Op {
    lda, ldx, ldy, sta, stx, sty, adc, sbc, and_, ora, eor, cmp, cpx, cpy, bit,
    inc, dec, asl, lsr, rol, ror,
    tax, tay, txa, tya, tsx, txs, inx, iny, dex, dey,
    clc, sec, cld, sed, cli, sei, clv, nop, pha, pla, php, plp,
};
enum class Mode { imm, zp, acc, imp };

struct Entry {
    uint8_t opcode;
    Op op;
    Mode mode;
    int cycles;
};

const Entry kTable[] = {
    {0xA9, Op::lda, Mode::imm, 2}, {0xA5, Op::lda, Mode::zp, 3}, {0xA2, Op::ldx, Mode::imm, 2},
    {0xA6, Op::ldx, Mode::zp, 3},  {0xA0, Op::ldy, Mode::imm, 2}, {0xA4, Op::ldy, Mode::zp, 3},
    {0x85, Op::sta, Mode::zp, 3},  {0x86, Op::stx, Mode::zp, 3},  {0x84, Op::sty, Mode::zp, 3},
    {0x69, Op::adc, Mode::imm, 2}, {0x65, Op::adc, Mode::zp, 3},  {0xE9, Op::sbc, Mode::imm, 2},
    {0xE5, Op::sbc, Mode::zp, 3},  {0x29, Op::and_, Mode::imm, 2}, {0x25, Op::and_, Mode::zp, 3},
    {0x09, Op::ora, Mode::imm, 2}, {0x05, Op::ora, Mode::zp, 3},  {0x49, Op::eor, Mode::imm, 2},
    {0x45, Op::eor, Mode::zp, 3},  {0xC9, Op::cmp, Mode::imm, 2}, {0xC5, Op::cmp, Mode::zp, 3},
    {0xE0, Op::cpx, Mode::imm, 2}, {0xE4, Op::cpx, Mode::zp, 3},  {0xC0, Op::cpy, Mode::imm, 2},
    {0xC4, Op::cpy, Mode::zp, 3},  {0x24, Op::bit, Mode::zp, 3},  {0xE6, Op::inc, Mode::zp, 5},
    {0xC6, Op::dec, Mode::zp, 5},  {0x06, Op::asl, Mode::zp, 5},  {0x0A, Op::asl, Mode::acc, 2},
    {0x46, Op::lsr, Mode::zp, 5},  {0x4A, Op::lsr, Mode::acc, 2}, {0x26, Op::rol, Mode::zp, 5},
    {0x2A, Op::rol, Mode::acc, 2}, {0x66, Op::ror, Mode::zp, 5},  {0x6A, Op::ror, Mode::acc, 2},
    {0xAA, Op::tax, Mode::imp, 2}, {0xA8, Op::tay, Mode::imp, 2}, {0x8A, Op::txa, Mode::imp, 2},
    {0x98, Op::tya, Mode::imp, 2}, {0xBA, Op::tsx, Mode::imp, 2}, {0x9A, Op::txs, Mode::imp, 2},
    {0xE8, Op::inx, Mode::imp, 2}, {0xC8, Op::iny, Mode::imp, 2}, {0xCA, Op::dex, Mode::imp, 2},
    {0x88, Op::dey, Mode::imp, 2}, {0x18, Op::clc, Mode::imp, 2}, {0x38, Op::sec, Mode::imp, 2},
    {0xD8, Op::cld, Mode::imp, 2}, {0xF8, Op::sed, Mode::imp, 2}, {0x58, Op::cli, Mode::imp, 2},
    {0x78, Op::sei, Mode::imp, 2}, {0xB8, Op::clv, Mode::imp, 2}, {0xEA, Op::nop, Mode::imp, 2},
    {0x48, Op::pha, Mode::imp, 3}, {0x68, Op::pla, Mode::imp, 4}, {0x08, Op::php, Mode::imp, 3},
    {0x28, Op::plp, Mode::imp, 4},
};
constexpr int kTableSize = sizeof kTable / sizeof kTable[0];
constexpr uint16_t kProgram = 0x0200;

struct Model {
    uint8_t a = 0, x = 0, y = 0, s = 0xFD, p = kFlagU | kFlagI;
    uint8_t memory[0x200] = {};  // zero page and stack

    void flag(uint8_t f, bool on) { p = on ? uint8_t(p | f) : uint8_t(p & ~f); }
    uint8_t nz(uint8_t v)
    {
        flag(kFlagN, v & 0x80);
        flag(kFlagZ, v == 0);
        return v;
    }
    void compare(uint8_t reg, uint8_t m)
    {
        nz(uint8_t(reg - m));
        flag(kFlagC, reg >= m);
    }
    void adc(uint8_t m)
    {
        const int c = p & kFlagC ? 1 : 0;
        const int binary = a + m + c;
        if (!(p & kFlagD)) {
            flag(kFlagV, ~(a ^ m) & (a ^ binary) & 0x80);
            flag(kFlagC, binary > 0xFF);
            a = nz(uint8_t(binary));
            return;
        }
        // NMOS decimal: Z from the binary sum, N and V from the sum with
        // the low digit adjusted, C and A from the fully adjusted sum.
        int low = (a & 0x0F) + (m & 0x0F) + c;
        if (low >= 0x0A) low = ((low + 0x06) & 0x0F) + 0x10;
        int sum = (a & 0xF0) + (m & 0xF0) + low;
        const int signed_sum = int8_t(a & 0xF0) + int8_t(m & 0xF0) + low;
        flag(kFlagN, sum & 0x80);
        flag(kFlagV, signed_sum < -128 || signed_sum > 127);
        flag(kFlagZ, uint8_t(binary) == 0);
        if (sum >= 0xA0) sum += 0x60;
        flag(kFlagC, sum >= 0x100);
        a = uint8_t(sum);
    }
    void sbc(uint8_t m)
    {
        const int borrow = p & kFlagC ? 0 : 1;
        const int binary = a - m - borrow;
        const uint8_t before = a;
        flag(kFlagV, (a ^ m) & (a ^ binary) & 0x80);
        flag(kFlagC, binary >= 0);
        nz(uint8_t(binary));
        if (!(p & kFlagD)) {
            a = uint8_t(binary);
            return;
        }
        // NMOS decimal: every flag from the binary difference.
        int low = (before & 0x0F) - (m & 0x0F) - borrow;
        if (low < 0) low = ((low - 0x06) & 0x0F) - 0x10;
        int diff = (before & 0xF0) - (m & 0xF0) + low;
        if (diff < 0) diff -= 0x60;
        a = uint8_t(diff);
    }
    void push(uint8_t v) { memory[0x100 + s--] = v; }
    uint8_t pull() { return memory[0x100 + ++s]; }

    void run(const Entry& e, uint8_t operand)
    {
        uint8_t& cell = memory[operand];
        const uint8_t m = e.mode == Mode::imm ? operand : e.mode == Mode::zp ? cell : a;
        auto modify = [&](uint8_t v) {
            if (e.mode == Mode::acc) a = nz(v);
            else cell = nz(v);
        };
        switch (e.op) {
        case Op::lda: a = nz(m); break;
        case Op::ldx: x = nz(m); break;
        case Op::ldy: y = nz(m); break;
        case Op::sta: cell = a; break;
        case Op::stx: cell = x; break;
        case Op::sty: cell = y; break;
        case Op::adc: adc(m); break;
        case Op::sbc: sbc(m); break;
        case Op::and_: a = nz(a & m); break;
        case Op::ora: a = nz(a | m); break;
        case Op::eor: a = nz(a ^ m); break;
        case Op::cmp: compare(a, m); break;
        case Op::cpx: compare(x, m); break;
        case Op::cpy: compare(y, m); break;
        case Op::bit:
            flag(kFlagZ, (a & m) == 0);
            flag(kFlagN, m & 0x80);
            flag(kFlagV, m & 0x40);
            break;
        case Op::inc: modify(uint8_t(m + 1)); break;
        case Op::dec: modify(uint8_t(m - 1)); break;
        case Op::asl: flag(kFlagC, m & 0x80); modify(uint8_t(m << 1)); break;
        case Op::lsr: flag(kFlagC, m & 1); modify(uint8_t(m >> 1)); break;
        case Op::rol: {
            const int carry = p & kFlagC ? 1 : 0;
            flag(kFlagC, m & 0x80);
            modify(uint8_t(m << 1 | carry));
            break;
        }
        case Op::ror: {
            const int carry = p & kFlagC ? 0x80 : 0;
            flag(kFlagC, m & 1);
            modify(uint8_t(m >> 1 | carry));
            break;
        }
        case Op::tax: x = nz(a); break;
        case Op::tay: y = nz(a); break;
        case Op::txa: a = nz(x); break;
        case Op::tya: a = nz(y); break;
        case Op::tsx: x = nz(s); break;
        case Op::txs: s = x; break;
        case Op::inx: x = nz(uint8_t(x + 1)); break;
        case Op::iny: y = nz(uint8_t(y + 1)); break;
        case Op::dex: x = nz(uint8_t(x - 1)); break;
        case Op::dey: y = nz(uint8_t(y - 1)); break;
        case Op::clc: flag(kFlagC, false); break;
        case Op::sec: flag(kFlagC, true); break;
        case Op::cld: flag(kFlagD, false); break;
        case Op::sed: flag(kFlagD, true); break;
        case Op::cli: flag(kFlagI, false); break;
        case Op::sei: flag(kFlagI, true); break;
        case Op::clv: flag(kFlagV, false); break;
        case Op::nop: break;
        case Op::pha: push(a); break;
        case Op::pla: a = nz(pull()); break;
        case Op::php: push(p | kFlagB | kFlagU); break;
        case Op::plp: p = uint8_t((pull() & ~kFlagB) | kFlagU); break;
        }
    }
};

uint8_t memory[65536];

[[noreturn]] void fail(const char* what, int step, const Entry& e, uint8_t operand)
{
    std::fprintf(stderr, "6502: %s at instruction %d (%02X %02X)\n", what, step, e.opcode, operand);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t count = std::min<size_t>(size / 2, 4000);
    std::memset(memory, 0, sizeof memory);
    uint16_t at = kProgram;
    for (size_t i = 0; i < count; i++) {
        const Entry& e = kTable[data[2 * i] % kTableSize];
        memory[at++] = e.opcode;
        if (e.mode == Mode::imm || e.mode == Mode::zp) memory[at++] = data[2 * i + 1];
    }
    M6502 cpu;
    m6502_use_flat_memory(cpu, memory);
    cpu.pc = kProgram;
    Model model;
    for (size_t i = 0; i < count; i++) {
        const Entry& e = kTable[data[2 * i] % kTableSize];
        const uint8_t operand = data[2 * i + 1];
        const uint16_t pc = cpu.pc;
        const uint64_t cycles = cpu.cycles;
        m6502_step(cpu);
        model.run(e, operand);
        const int length = e.mode == Mode::imm || e.mode == Mode::zp ? 2 : 1;
        if (cpu.pc != uint16_t(pc + length)) fail("PC", int(i), e, operand);
        if (cpu.cycles - cycles != uint64_t(e.cycles)) fail("cycles", int(i), e, operand);
        if (cpu.a != model.a || cpu.x != model.x || cpu.y != model.y) fail("registers", int(i), e, operand);
        if (cpu.s != model.s) fail("stack pointer", int(i), e, operand);
        if ((cpu.p | kFlagU) != model.p) fail("flags", int(i), e, operand);
        if (std::memcmp(memory, model.memory, sizeof model.memory) != 0) fail("zero page or stack", int(i), e, operand);
    }
    return 0;
}
