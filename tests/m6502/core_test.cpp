// SPDX-License-Identifier: GPL-3.0-or-later
// The core around the instructions: the IRQ and NMI lines, reset, the halt
// on an undocumented opcode, and flat memory with its I/O pages left to the
// callbacks.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "m6502/m6502.h"
#include "tests/m6502/test_memory.h"

namespace {

constexpr uint8_t kNop = 0xEA, kRti = 0x40;

// A machine with NOPs at $0200, an IRQ handler of one RTI at $1300 and an
// NMI handler of NOPs at $1400.
struct Machine {
    TestMemory memory;
    M6502 cpu;

    Machine()
    {
        for (int i = 0; i < 16; i++) memory.bytes[0x0200 + i] = kNop;
        memory.bytes[0x1300] = kRti;
        for (int i = 0; i < 16; i++) memory.bytes[0x1400 + i] = kNop;
        memory.bytes[0xFFFA] = 0x00;
        memory.bytes[0xFFFB] = 0x14;
        memory.bytes[0xFFFC] = 0x00;
        memory.bytes[0xFFFD] = 0x02;
        memory.bytes[0xFFFE] = 0x00;
        memory.bytes[0xFFFF] = 0x13;
        attach(cpu, memory);
        cpu.pc = 0x0200;
        cpu.p = kFlagU | kFlagC;  // interrupts enabled
    }
};

TEST(Irq, EntersThroughFffeWithBClearAndIMasked)
{
    Machine m;
    m6502_set_irq(m.cpu, true);
    EXPECT_EQ(m6502_step(m.cpu), 7);
    EXPECT_EQ(m.cpu.pc, 0x1300);
    EXPECT_EQ(m.cpu.s, 0xFA);
    EXPECT_EQ(m.memory.bytes[0x01FD], 0x02);
    EXPECT_EQ(m.memory.bytes[0x01FC], 0x00) << "the address of the instruction not yet run";
    EXPECT_EQ(m.memory.bytes[0x01FB], kFlagU | kFlagC) << "B clear in the pushed copy";
    EXPECT_EQ(m.cpu.p, kFlagU | kFlagC | kFlagI);
}

// The line is a level: held, it is taken again after each RTI; masked by I,
// the program runs on; dropped, it is gone.
TEST(Irq, LevelMaskedByIAndTakenAgainWhileHeld)
{
    Machine m;
    m.cpu.p |= kFlagI;
    m6502_set_irq(m.cpu, true);
    EXPECT_EQ(m6502_step(m.cpu), 2) << "masked: the NOP runs";
    EXPECT_EQ(m.cpu.pc, 0x0201);

    m.cpu.p &= ~kFlagI;
    EXPECT_EQ(m6502_step(m.cpu), 7);
    EXPECT_EQ(m6502_step(m.cpu), 6);  // RTI, I clear again
    EXPECT_EQ(m.cpu.pc, 0x0201);
    EXPECT_EQ(m6502_step(m.cpu), 7) << "still asserted: entered again";
    m6502_step(m.cpu);  // RTI

    m6502_set_irq(m.cpu, false);
    EXPECT_EQ(m6502_step(m.cpu), 2);
    EXPECT_EQ(m.cpu.pc, 0x0202);
}

// An NMI is an edge: taken once, even with I set, and before a pending IRQ.
TEST(Nmi, EdgeTakenOnceDespiteIAndBeforeIrq)
{
    Machine m;
    m.cpu.p |= kFlagI;
    m6502_set_irq(m.cpu, true);
    m6502_nmi(m.cpu);
    EXPECT_EQ(m6502_step(m.cpu), 7);
    EXPECT_EQ(m.cpu.pc, 0x1400);
    EXPECT_EQ(m.memory.bytes[0x01FB], kFlagU | kFlagC | kFlagI);
    EXPECT_EQ(m6502_step(m.cpu), 2) << "one edge, one entry";
    EXPECT_EQ(m.cpu.pc, 0x1401);
    EXPECT_EQ(m.cpu.cycles, 9u);
}

TEST(Reset, LoadsTheVectorAndClearsAHalt)
{
    Machine m;
    m.memory.bytes[0x0200] = 0x02;
    m6502_step(m.cpu);
    ASSERT_TRUE(m.cpu.halted);
    m.memory.bytes[0x0200] = kNop;
    m.cpu.s = 0x12;
    m.cpu.p = kFlagU;
    m6502_reset(m.cpu);
    EXPECT_FALSE(m.cpu.halted);
    EXPECT_EQ(m.cpu.pc, 0x0200);
    EXPECT_EQ(m.cpu.s, 0xFD);
    EXPECT_EQ(m.cpu.p & kFlagI, kFlagI);
    EXPECT_EQ(m.cpu.cycles, 7u);
    EXPECT_EQ(m6502_step(m.cpu), 2);
}

// An undocumented opcode stops the core where it stands and names itself;
// the core then stays stopped.
TEST(Halt, UndocumentedOpcodeStopsAndNamesItself)
{
    for (uint8_t opcode : {0x02, 0x1A, 0x80, 0xA3, 0xEB, 0xFF}) {
        Machine m;
        m.memory.bytes[0x0345] = opcode;
        m.cpu.pc = 0x0345;
        m.cpu.a = 0x11;
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << int(opcode));
        EXPECT_EQ(m6502_step(m.cpu), 0);
        EXPECT_TRUE(m.cpu.halted);
        EXPECT_EQ(m.cpu.bad_opcode, opcode);
        EXPECT_EQ(m.cpu.bad_address, 0x0345);
        EXPECT_EQ(m.cpu.pc, 0x0345);
        char expected[64];
        std::snprintf(expected, sizeof expected, "undocumented opcode $%02X at $0345", opcode);
        EXPECT_STREQ(m6502_halt_message(m.cpu), expected);

        m6502_nmi(m.cpu);
        EXPECT_EQ(m6502_step(m.cpu), 0) << "stays stopped";
        EXPECT_EQ(m.cpu.pc, 0x0345);
        EXPECT_EQ(m.cpu.a, 0x11);
        EXPECT_EQ(m.cpu.cycles, 0u);
    }
}

// With flat memory, only the routed pages reach the callbacks; everything
// else, opcode fetches included, is read and written in the array.
TEST(FlatMemory, OnlyRoutedPagesReachTheCallbacks)
{
    std::vector<uint8_t> ram(0x10000, 0);
    const uint8_t program[] = {
        0xAD, 0x12, 0xD0,  // LDA $D012    from the I/O page
        0x8D, 0x00, 0x04,  // STA $0400    into the array
        0xAD, 0x34, 0x12,  // LDA $1234    from the array
        0x8D, 0x20, 0xD0,  // STA $D020    to the I/O page
        0xEE, 0xFF, 0xDF,  // INC $DFFF    read and written through the callbacks
        0xEE, 0x00, 0xE0,  // INC $E000    just past the I/O area: the array
    };
    for (size_t i = 0; i < sizeof program; i++) ram[0x0200 + i] = program[i];
    ram[0x1234] = 0x77;
    ram[0xD012] = 0xEE;  // hidden behind the I/O page
    ram[0xE000] = 0x40;

    TestMemory io;
    io.bytes[0xD012] = 0x5A;
    io.bytes[0xDFFF] = 0x09;
    M6502 cpu;
    attach(cpu, io);
    m6502_use_flat_memory(cpu, ram.data());
    m6502_route_to_callbacks(cpu, 0xD000, 0xDFFF);
    cpu.pc = 0x0200;
    for (int i = 0; i < 6; i++) ASSERT_GT(m6502_step(cpu), 0);

    EXPECT_EQ(ram[0x0400], 0x5A);
    EXPECT_EQ(io.bytes[0xD020], 0x77);
    EXPECT_EQ(io.bytes[0xDFFF], 0x0A);
    EXPECT_EQ(ram[0xE000], 0x41);
    EXPECT_EQ(ram[0xD012], 0xEE);
    EXPECT_EQ(io.reads, 2);
    EXPECT_EQ(io.writes, 2);
    EXPECT_EQ(io.last_write, 0xDFFF);
    EXPECT_EQ(cpu.cycles, uint64_t(4 + 4 + 4 + 4 + 6 + 6));
}

// m6502_run ends on whole instructions once the cycles are reached, before
// any code in a stop page (an interrupt pending there waits), when a
// callback asks, and on a halt.
TEST(Run, EndsOnCyclesStopPageRequestAndHalt)
{
    Machine m;
    EXPECT_EQ(m6502_run(m.cpu, 10), kRunCyclesDone);
    EXPECT_EQ(m.cpu.cycles, 10u);
    EXPECT_EQ(m6502_run(m.cpu, 11), kRunCyclesDone);
    EXPECT_EQ(m.cpu.cycles, 12u) << "the instruction that passes the mark runs whole";

    m.memory.bytes[0x0206] = 0x20;  // JSR $FFD2
    m.memory.bytes[0x0207] = 0xD2;
    m.memory.bytes[0x0208] = 0xFF;
    m.cpu.stop_page[0xFF] = true;
    EXPECT_EQ(m6502_run(m.cpu, 1000), kRunStopPage);
    EXPECT_EQ(m.cpu.pc, 0xFFD2);
    EXPECT_EQ(m.cpu.cycles, 18u);
    m6502_set_irq(m.cpu, true);
    EXPECT_EQ(m6502_run(m.cpu, 1000), kRunStopPage);
    EXPECT_EQ(m.cpu.pc, 0xFFD2) << "the machine serves the call before the IRQ is taken";
    EXPECT_EQ(m.cpu.s, 0xFB);
    m6502_set_irq(m.cpu, false);

    m.cpu.pc = 0x0209;  // as if the call had returned
    m.memory.bytes[0x020A] = 0x02;
    EXPECT_EQ(m6502_run(m.cpu, 1000), kRunHalted);
    EXPECT_EQ(m.cpu.pc, 0x020A);
    EXPECT_EQ(m6502_run(m.cpu, 1000), kRunHalted);
}

struct StoppingDevice {
    TestMemory memory;
    M6502* cpu = nullptr;
};

void write_and_stop_at_d020(void* context, uint16_t address, uint8_t value)
{
    StoppingDevice& device = *static_cast<StoppingDevice*>(context);
    test_memory_write(&device.memory, address, value);
    if (address == 0xD020) device.cpu->stop_requested = true;
}

uint8_t read_device(void* context, uint16_t address)
{
    return test_memory_read(&static_cast<StoppingDevice*>(context)->memory, address);
}

TEST(Run, ACallbackEndsTheRunAfterItsInstruction)
{
    StoppingDevice device;
    const uint8_t program[] = {0xEA, 0x8D, 0x20, 0xD0, 0xEA};  // NOP; STA $D020; NOP
    for (size_t i = 0; i < sizeof program; i++) device.memory.bytes[0x0200 + i] = program[i];
    M6502 cpu;
    device.cpu = &cpu;
    cpu.read = read_device;
    cpu.write = write_and_stop_at_d020;
    cpu.context = &device;
    cpu.pc = 0x0200;
    EXPECT_EQ(m6502_run(cpu, 1000), kRunStopRequested);
    EXPECT_EQ(cpu.pc, 0x0204);
    EXPECT_EQ(cpu.cycles, 6u);
    EXPECT_FALSE(cpu.stop_requested);
}

}  // namespace
