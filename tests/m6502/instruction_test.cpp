// SPDX-License-Identifier: GPL-3.0-or-later
// One instruction at a time: each case loads a few bytes of machine code at
// $02F0 (so that a short forward branch crosses into page 3), sets the
// registers and memory, runs one step and checks every register, the
// flags, PC, the cycles taken and the memory written.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "m6502/m6502.h"
#include "tests/m6502/test_memory.h"

namespace {

constexpr uint8_t C = kFlagC, Z = kFlagZ, I = kFlagI, D = kFlagD, B = kFlagB, U = kFlagU, V = kFlagV,
                  N = kFlagN;
constexpr uint16_t kOrigin = 0x02F0;

struct Registers {
    uint8_t a = 0, x = 0, y = 0, p = U, s = 0xFD;
};

struct Poke {
    uint16_t address;
    uint8_t value;
};

struct InstructionCase {
    const char* name;
    std::vector<uint8_t> code;
    Registers before;
    std::vector<Poke> memory;
    Registers after;
    uint16_t pc;
    int cycles;
    std::vector<Poke> written;
};

std::ostream& operator<<(std::ostream& out, const InstructionCase& c) { return out << c.name; }

const InstructionCase kCases[] = {
    // Loads through every addressing mode, with the page-crossing cycle.
    {"lda_immediate_zero", {0xA9, 0x00}, {0x55, 0, 0, U | N}, {}, {0x00, 0, 0, U | Z}, 0x02F2, 2, {}},
    {"lda_immediate_negative", {0xA9, 0x80}, {}, {}, {0x80, 0, 0, U | N}, 0x02F2, 2, {}},
    {"lda_zero_page", {0xA5, 0x10}, {}, {{0x0010, 0x42}}, {0x42}, 0x02F2, 3, {}},
    {"lda_zero_page_x_wraps_in_page_0", {0xB5, 0xF0}, {0, 0x20}, {{0x0010, 0x42}, {0x0110, 0x99}},
     {0x42, 0x20}, 0x02F2, 4, {}},
    {"lda_absolute", {0xAD, 0x34, 0x12}, {}, {{0x1234, 0x42}}, {0x42}, 0x02F3, 4, {}},
    {"lda_absolute_x", {0xBD, 0x00, 0x12}, {0, 5}, {{0x1205, 0x42}}, {0x42, 5}, 0x02F3, 4, {}},
    {"lda_absolute_x_page_cross", {0xBD, 0xFF, 0x12}, {0, 1}, {{0x1300, 0x42}}, {0x42, 1}, 0x02F3, 5, {}},
    {"lda_absolute_y_page_cross", {0xB9, 0xF0, 0x12}, {0, 0, 0x20}, {{0x1310, 0x42}}, {0x42, 0, 0x20}, 0x02F3, 5, {}},
    {"lda_absolute_x_wraps_at_ffff", {0xBD, 0xFF, 0xFF}, {0, 2}, {{0x0001, 0x42}}, {0x42, 2}, 0x02F3, 5, {}},
    {"lda_indirect_x_pointer_wraps_in_page_0", {0xA1, 0xFE}, {0, 1},
     {{0x00FF, 0x00}, {0x0000, 0x14}, {0x0100, 0x77}, {0x1400, 0x99}}, {0x99, 1, 0, U | N}, 0x02F2, 6, {}},
    {"lda_indirect_y", {0xB1, 0x20}, {0, 0, 5}, {{0x0020, 0x00}, {0x0021, 0x14}, {0x1405, 0x42}},
     {0x42, 0, 5}, 0x02F2, 5, {}},
    {"lda_indirect_y_page_cross", {0xB1, 0x20}, {0, 0, 0x20}, {{0x0020, 0xF0}, {0x0021, 0x14}, {0x1510, 0x42}},
     {0x42, 0, 0x20}, 0x02F2, 6, {}},
    {"lda_indirect_y_pointer_at_ff_wraps", {0xB1, 0xFF}, {}, {{0x00FF, 0x10}, {0x0000, 0x14}, {0x1410, 0x42}},
     {0x42}, 0x02F2, 5, {}},
    {"ldx_zero_page_y_wraps", {0xB6, 0xF0}, {0, 0, 0x20}, {{0x0010, 0x42}}, {0, 0x42, 0x20}, 0x02F2, 4, {}},
    {"ldy_absolute_x_page_cross", {0xBC, 0xFF, 0x12}, {0, 1}, {{0x1300, 0x00}}, {0, 1, 0, U | Z}, 0x02F3, 5, {}},

    // Stores always take their indexed cycle and change no flag.
    {"sta_zero_page_x_wraps", {0x95, 0xF0}, {0x42, 0x20}, {}, {0x42, 0x20}, 0x02F2, 4, {{0x0010, 0x42}}},
    {"sta_absolute_x_no_cross_still_5", {0x9D, 0x00, 0x12}, {0x42, 1}, {}, {0x42, 1}, 0x02F3, 5, {{0x1201, 0x42}}},
    {"sta_absolute_y_page_cross", {0x99, 0xFF, 0x12}, {0x42, 0, 1, U | Z}, {}, {0x42, 0, 1, U | Z}, 0x02F3, 5,
     {{0x1300, 0x42}}},
    {"sta_indirect_y", {0x91, 0x20}, {0x42, 0, 1}, {{0x0020, 0x00}, {0x0021, 0x14}}, {0x42, 0, 1}, 0x02F2, 6,
     {{0x1401, 0x42}}},
    {"stx_zero_page_y", {0x96, 0x10}, {0, 0x42, 2}, {}, {0, 0x42, 2}, 0x02F2, 4, {{0x0012, 0x42}}},
    {"sty_absolute", {0x8C, 0x00, 0x12}, {0, 0, 0x42}, {}, {0, 0, 0x42}, 0x02F3, 4, {{0x1200, 0x42}}},

    // Shifts, rotates, increments and decrements.
    {"asl_accumulator", {0x0A}, {0x81}, {}, {0x02, 0, 0, U | C}, 0x02F1, 2, {}},
    {"asl_absolute_x", {0x1E, 0x00, 0x12}, {0, 1}, {{0x1201, 0x40}}, {0, 1, 0, U | N}, 0x02F3, 7, {{0x1201, 0x80}}},
    {"rol_zero_page_carry_in_and_out", {0x26, 0x10}, {0, 0, 0, U | C}, {{0x0010, 0x80}}, {0, 0, 0, U | C},
     0x02F2, 5, {{0x0010, 0x01}}},
    {"ror_accumulator_carry_in", {0x6A}, {0x01, 0, 0, U | C}, {}, {0x80, 0, 0, U | N | C}, 0x02F1, 2, {}},
    {"ror_zero_page_x", {0x76, 0x10}, {0, 1}, {{0x0011, 0x02}}, {0, 1}, 0x02F2, 6, {{0x0011, 0x01}}},
    {"lsr_zero_page_to_zero", {0x46, 0x10}, {0, 0, 0, U | N}, {{0x0010, 0x01}}, {0, 0, 0, U | Z | C}, 0x02F2, 5,
     {{0x0010, 0x00}}},
    {"lsr_accumulator", {0x4A}, {0x80}, {}, {0x40}, 0x02F1, 2, {}},
    {"inc_zero_page_wraps", {0xE6, 0x10}, {}, {{0x0010, 0xFF}}, {0, 0, 0, U | Z}, 0x02F2, 5, {{0x0010, 0x00}}},
    {"inc_absolute_x", {0xFE, 0xFF, 0x12}, {0, 1}, {{0x1300, 0x7F}}, {0, 1, 0, U | N}, 0x02F3, 7, {{0x1300, 0x80}}},
    {"dec_absolute_wraps", {0xCE, 0x00, 0x12}, {}, {{0x1200, 0x00}}, {0, 0, 0, U | N}, 0x02F3, 6, {{0x1200, 0xFF}}},
    {"inx_wraps", {0xE8}, {0, 0xFF}, {}, {0, 0x00, 0, U | Z}, 0x02F1, 2, {}},
    {"dey_wraps", {0x88}, {}, {}, {0, 0, 0xFF, U | N}, 0x02F1, 2, {}},

    // Binary arithmetic: carry in, carry out, overflow.
    {"adc_overflow_into_sign", {0x69, 0x01}, {0x7F}, {}, {0x80, 0, 0, U | N | V}, 0x02F2, 2, {}},
    {"adc_carry_out_to_zero", {0x69, 0xFF}, {0x01}, {}, {0x00, 0, 0, U | Z | C}, 0x02F2, 2, {}},
    {"adc_two_negatives_overflow", {0x69, 0x80}, {0x80}, {}, {0x00, 0, 0, U | Z | C | V}, 0x02F2, 2, {}},
    {"adc_carry_in", {0x69, 0x20}, {0x10, 0, 0, U | C}, {}, {0x31}, 0x02F2, 2, {}},
    {"adc_indirect_x", {0x61, 0x10}, {0x01, 2}, {{0x0012, 0x00}, {0x0013, 0x14}, {0x1400, 0x02}}, {0x03, 2},
     0x02F2, 6, {}},
    {"sbc_borrow_out", {0xE9, 0x01}, {0x00, 0, 0, U | C}, {}, {0xFF, 0, 0, U | N}, 0x02F2, 2, {}},
    {"sbc_overflow", {0xE9, 0x01}, {0x80, 0, 0, U | C}, {}, {0x7F, 0, 0, U | V | C}, 0x02F2, 2, {}},
    {"sbc_borrow_in", {0xE9, 0x05}, {0x10}, {}, {0x0A, 0, 0, U | C}, 0x02F2, 2, {}},
    {"sbc_absolute_y_page_cross", {0xF9, 0xFF, 0x12}, {0x05, 0, 1, U | C}, {{0x1300, 0x05}},
     {0x00, 0, 1, U | Z | C}, 0x02F3, 5, {}},

    // Decimal mode: the NMOS digits and flags. Z follows the binary sum, N and
    // V the sum before the high digit is adjusted; SBC's flags are binary.
    {"adc_decimal", {0x69, 0x34}, {0x12, 0, 0, U | D}, {}, {0x46, 0, 0, U | D}, 0x02F2, 2, {}},
    {"adc_decimal_carry_in_and_out", {0x69, 0x46}, {0x58, 0, 0, U | D | C}, {}, {0x05, 0, 0, U | D | N | V | C},
     0x02F2, 2, {}},
    {"adc_decimal_99_plus_1_not_zero_flag", {0x69, 0x01}, {0x99, 0, 0, U | D}, {}, {0x00, 0, 0, U | D | N | C},
     0x02F2, 2, {}},
    {"adc_decimal_79_plus_carry_sets_n_v", {0x69, 0x00}, {0x79, 0, 0, U | D | C}, {}, {0x80, 0, 0, U | D | N | V},
     0x02F2, 2, {}},
    {"adc_decimal_81_plus_92_overflow", {0x69, 0x92}, {0x81, 0, 0, U | D}, {}, {0x73, 0, 0, U | D | V | C},
     0x02F2, 2, {}},
    {"sbc_decimal", {0xE9, 0x12}, {0x46, 0, 0, U | D | C}, {}, {0x34, 0, 0, U | D | C}, 0x02F2, 2, {}},
    {"sbc_decimal_borrow_out", {0xE9, 0x01}, {0x00, 0, 0, U | D | C}, {}, {0x99, 0, 0, U | D | N}, 0x02F2, 2, {}},
    {"sbc_decimal_borrow_in", {0xE9, 0x02}, {0x32, 0, 0, U | D}, {}, {0x29, 0, 0, U | D | C}, 0x02F2, 2, {}},
    {"sbc_decimal_to_zero", {0xE9, 0x50}, {0x50, 0, 0, U | D | C}, {}, {0x00, 0, 0, U | D | Z | C}, 0x02F2, 2, {}},
    {"sbc_decimal_overflow_flag_is_binary", {0xE9, 0x01}, {0x80, 0, 0, U | D | C}, {}, {0x79, 0, 0, U | D | V | C},
     0x02F2, 2, {}},

    // Logic, compares and BIT.
    {"and_zero_page", {0x25, 0x10}, {0xF0}, {{0x0010, 0x0F}}, {0x00, 0, 0, U | Z}, 0x02F2, 3, {}},
    {"ora_absolute_y", {0x19, 0x00, 0x12}, {0x01, 0, 2}, {{0x1202, 0x80}}, {0x81, 0, 2, U | N}, 0x02F3, 4, {}},
    {"eor_indirect_y_page_cross", {0x51, 0x20}, {0xFF, 0, 0x20}, {{0x0020, 0xF0}, {0x0021, 0x14}, {0x1510, 0x0F}},
     {0xF0, 0, 0x20, U | N}, 0x02F2, 6, {}},
    {"cmp_equal", {0xC9, 0x10}, {0x10}, {}, {0x10, 0, 0, U | Z | C}, 0x02F2, 2, {}},
    {"cmp_less", {0xC9, 0x10}, {0x0F}, {}, {0x0F, 0, 0, U | N}, 0x02F2, 2, {}},
    {"cmp_greater_unsigned", {0xC9, 0x01}, {0x80}, {}, {0x80, 0, 0, U | C}, 0x02F2, 2, {}},
    {"cmp_absolute_x_page_cross", {0xDD, 0xFF, 0x12}, {0x20, 1}, {{0x1300, 0x20}}, {0x20, 1, 0, U | Z | C}, 0x02F3, 5,
     {}},
    {"cpx_zero_page", {0xE4, 0x10}, {0, 0x05}, {{0x0010, 0x06}}, {0, 0x05, 0, U | N}, 0x02F2, 3, {}},
    {"cpy_absolute", {0xCC, 0x00, 0x12}, {0, 0, 0x07}, {{0x1200, 0x06}}, {0, 0, 0x07, U | C}, 0x02F3, 4, {}},
    {"bit_copies_n_v_and_tests_a", {0x24, 0x10}, {0x01}, {{0x0010, 0xC0}}, {0x01, 0, 0, U | N | V | Z}, 0x02F2, 3, {}},
    {"bit_absolute_clears_n_v_z", {0x2C, 0x00, 0x12}, {0x01, 0, 0, U | N | V | Z}, {{0x1200, 0x01}}, {0x01}, 0x02F3,
     4, {}},

    // Branches: 2 cycles, 3 when taken, 4 when the target is in another page
    // than the next instruction.
    {"bne_not_taken", {0xD0, 0x04}, {0, 0, 0, U | Z}, {}, {0, 0, 0, U | Z}, 0x02F2, 2, {}},
    {"bne_taken", {0xD0, 0x04}, {}, {}, {}, 0x02F6, 3, {}},
    {"beq_taken_into_next_page", {0xF0, 0x10}, {0, 0, 0, U | Z}, {}, {0, 0, 0, U | Z}, 0x0302, 4, {}},
    {"bcc_taken_backwards", {0x90, 0xF0}, {}, {}, {}, 0x02E2, 3, {}},
    {"bpl_to_itself", {0x10, 0xFE}, {}, {}, {}, 0x02F0, 3, {}},

    // Jumps, subroutines, interrupts by BRK and their return.
    {"jmp_absolute", {0x4C, 0x00, 0x12}, {}, {}, {}, 0x1200, 3, {}},
    {"jmp_indirect", {0x6C, 0x00, 0x12}, {}, {{0x1200, 0x34}, {0x1201, 0x56}}, {}, 0x5634, 5, {}},
    {"jmp_indirect_wraps_in_pointer_page", {0x6C, 0xFF, 0x12}, {}, {{0x12FF, 0x34}, {0x1200, 0x56}, {0x1300, 0x99}},
     {}, 0x5634, 5, {}},
    {"jsr_pushes_last_byte_address", {0x20, 0x00, 0x12}, {}, {}, {0, 0, 0, U, 0xFB}, 0x1200, 6,
     {{0x01FD, 0x02}, {0x01FC, 0xF2}}},
    {"rts_returns_after_jsr", {0x60}, {0, 0, 0, U, 0xFB}, {{0x01FC, 0xF2}, {0x01FD, 0x02}}, {}, 0x02F3, 6, {}},
    {"brk_pushes_pc_plus_2_and_b_keeps_d", {0x00, 0xEA}, {0, 0, 0, U | D | C},
     {{0xFFFE, 0x00}, {0xFFFF, 0x12}}, {0, 0, 0, U | D | C | I, 0xFA}, 0x1200, 7,
     {{0x01FD, 0x02}, {0x01FC, 0xF2}, {0x01FB, U | B | D | C}}},
    {"rti_restores_p_without_b", {0x40}, {0, 0, 0, U | I, 0xFA}, {{0x01FB, 0xFF}, {0x01FC, 0x34}, {0x01FD, 0x12}},
     {0, 0, 0, 0xEF, 0xFD}, 0x1234, 6, {}},

    // The stack stays in page 1 and wraps there.
    {"pha_at_s_00_wraps_to_ff", {0x48}, {0x42, 0, 0, U, 0x00}, {}, {0x42, 0, 0, U, 0xFF}, 0x02F1, 3, {{0x0100, 0x42}}},
    {"pla_at_s_ff_wraps_to_00", {0x68}, {0, 0, 0, U, 0xFF}, {{0x0100, 0x80}}, {0x80, 0, 0, U | N, 0x00}, 0x02F1, 4, {}},
    {"php_pushes_b_and_u", {0x08}, {0, 0, 0, U | C}, {}, {0, 0, 0, U | C, 0xFC}, 0x02F1, 3, {{0x01FD, U | B | C}}},
    {"plp_drops_b_keeps_u", {0x28}, {0, 0, 0, U, 0xFC}, {{0x01FD, 0xDF}}, {0, 0, 0, 0xEF, 0xFD}, 0x02F1, 4, {}},

    // Transfers: TXS alone leaves the flags alone.
    {"tsx_sets_flags", {0xBA}, {0, 0, 0, U, 0x80}, {}, {0, 0x80, 0, U | N, 0x80}, 0x02F1, 2, {}},
    {"txs_keeps_flags", {0x9A}, {}, {}, {0, 0, 0, U, 0x00}, 0x02F1, 2, {}},
    {"tay_zero", {0xA8}, {0x00, 0, 0x42}, {}, {0x00, 0, 0x00, U | Z}, 0x02F1, 2, {}},
    {"txa_negative", {0x8A}, {0, 0x90}, {}, {0x90, 0x90, 0, U | N}, 0x02F1, 2, {}},

    // Flag instructions.
    {"sec", {0x38}, {}, {}, {0, 0, 0, U | C}, 0x02F1, 2, {}},
    {"clc", {0x18}, {0, 0, 0, U | C | Z}, {}, {0, 0, 0, U | Z}, 0x02F1, 2, {}},
    {"sed", {0xF8}, {}, {}, {0, 0, 0, U | D}, 0x02F1, 2, {}},
    {"cld", {0xD8}, {0, 0, 0, U | D | C}, {}, {0, 0, 0, U | C}, 0x02F1, 2, {}},
    {"sei", {0x78}, {}, {}, {0, 0, 0, U | I}, 0x02F1, 2, {}},
    {"cli", {0x58}, {0, 0, 0, U | I}, {}, {}, 0x02F1, 2, {}},
    {"clv", {0xB8}, {0, 0, 0, U | V | C}, {}, {0, 0, 0, U | C}, 0x02F1, 2, {}},
    {"nop", {0xEA}, {1, 2, 3, U | N}, {}, {1, 2, 3, U | N}, 0x02F1, 2, {}},
};

class InstructionTest : public ::testing::TestWithParam<InstructionCase> {};

TEST_P(InstructionTest, OneStep)
{
    const InstructionCase& c = GetParam();
    TestMemory memory;
    for (size_t i = 0; i < c.code.size(); i++) memory.bytes[kOrigin + i] = c.code[i];
    for (const Poke& poke : c.memory) memory.bytes[poke.address] = poke.value;
    std::vector<uint8_t> expected = memory.bytes;
    for (const Poke& poke : c.written) expected[poke.address] = poke.value;

    M6502 cpu;
    attach(cpu, memory);
    cpu.a = c.before.a;
    cpu.x = c.before.x;
    cpu.y = c.before.y;
    cpu.p = c.before.p;
    cpu.s = c.before.s;
    cpu.pc = kOrigin;

    EXPECT_EQ(m6502_step(cpu), c.cycles);
    EXPECT_EQ(cpu.cycles, uint64_t(c.cycles));
    EXPECT_EQ(cpu.pc, c.pc);
    EXPECT_EQ(cpu.a, c.after.a);
    EXPECT_EQ(cpu.x, c.after.x);
    EXPECT_EQ(cpu.y, c.after.y);
    EXPECT_EQ(cpu.p, c.after.p) << "flags NV-BDIZC";
    EXPECT_EQ(cpu.s, c.after.s);
    EXPECT_FALSE(cpu.halted);
    for (size_t address = 0; address < expected.size(); address++)
        EXPECT_EQ(memory.bytes[address], expected[address]) << "at $" << std::hex << address;
}

INSTANTIATE_TEST_SUITE_P(Cases, InstructionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InstructionCase>& info) {
                             return std::string(info.param.name);
                         });

// Each conditional branch reads its own flag, in both senses.
TEST(Branches, EachTestsItsOwnFlag)
{
    struct Branch {
        uint8_t opcode;
        uint8_t flag;
        bool taken_when_set;
    };
    const Branch kBranches[] = {
        {0x10, N, false}, {0x30, N, true}, {0x50, V, false}, {0x70, V, true},
        {0x90, C, false}, {0xB0, C, true}, {0xD0, Z, false}, {0xF0, Z, true},
    };
    for (const Branch& branch : kBranches) {
        for (bool set : {false, true}) {
            TestMemory memory;
            memory.bytes[0x0200] = branch.opcode;
            memory.bytes[0x0201] = 0x10;
            M6502 cpu;
            attach(cpu, memory);
            cpu.pc = 0x0200;
            // Every other flag set the other way, so a branch reading the wrong one shows.
            cpu.p = uint8_t(U | (set ? branch.flag : (N | V | C | Z) & ~branch.flag));
            bool taken = set == branch.taken_when_set;
            SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << int(branch.opcode) << " flag set " << set);
            EXPECT_EQ(m6502_step(cpu), taken ? 3 : 2);
            EXPECT_EQ(cpu.pc, taken ? 0x0212 : 0x0202);
        }
    }
}

// A subroutine call and return, and a BRK with its RTI, leave the stack and
// PC as they were around them.
TEST(Subroutines, CallAndReturnRoundTrip)
{
    TestMemory memory;
    const uint8_t program[] = {0x20, 0x00, 0x12,  // $0200 JSR $1200
                               0x00, 0xEA,        // $0203 BRK (and its padding byte)
                               0xEA};             // $0205 NOP
    for (size_t i = 0; i < sizeof program; i++) memory.bytes[0x0200 + i] = program[i];
    memory.bytes[0x1200] = 0x60;  // RTS
    memory.bytes[0x1300] = 0x40;  // RTI
    memory.bytes[0xFFFE] = 0x00;
    memory.bytes[0xFFFF] = 0x13;
    M6502 cpu;
    attach(cpu, memory);
    cpu.pc = 0x0200;
    cpu.p = U | C;
    const uint16_t expected_pc[] = {0x1200, 0x0203, 0x1300, 0x0205, 0x0206};
    for (uint16_t pc : expected_pc) {
        m6502_step(cpu);
        EXPECT_EQ(cpu.pc, pc);
    }
    EXPECT_EQ(cpu.s, 0xFD);
    EXPECT_EQ(cpu.p, U | C) << "RTI gave back the flags from before BRK";
    EXPECT_EQ(cpu.cycles, uint64_t(6 + 6 + 7 + 6 + 2));
}

}  // namespace
