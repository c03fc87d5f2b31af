// SPDX-License-Identifier: GPL-3.0-or-later
// The public 6502 functional test (every documented instruction and mode,
// and decimal mode) run through the core, from the shared folder beside the
// project; skipped when that folder is not there. It stops by jumping to its
// own address: $3469 when everything passed, else at the failing test.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "m6502/m6502.h"
#include "tests/m6502/test_memory.h"

namespace {

constexpr uint16_t kStart = 0x0400;
constexpr uint16_t kSuccess = 0x3469;
constexpr uint64_t kCycleLimit = 200000000;  // the whole test takes about 96 million

std::string test_image_path()
{
    return std::string(KIT_SOURCE_DIR) + "/../shared/6502/6502_functional_test.bin";
}

bool load_image(std::vector<uint8_t>& memory)
{
    FILE* file = std::fopen(test_image_path().c_str(), "rb");
    if (!file) return false;
    size_t got = std::fread(memory.data(), 1, memory.size(), file);
    std::fclose(file);
    return got == memory.size();
}

// Runs until PC stays put after a step (the test's traps are all jumps and
// branches to themselves), a halt or the cycle limit; returns the last PC.
uint16_t run_to_trap(M6502& cpu)
{
    cpu.pc = kStart;
    while (cpu.cycles < kCycleLimit) {
        uint16_t before = cpu.pc;
        if (m6502_step(cpu) == 0 || cpu.pc == before) break;
    }
    return cpu.pc;
}

TEST(FunctionalTest, PassesThroughTheCallbacks)
{
    TestMemory memory;
    if (!load_image(memory.bytes)) GTEST_SKIP() << "no " << test_image_path();
    M6502 cpu;
    attach(cpu, memory);
    uint16_t trap = run_to_trap(cpu);
    EXPECT_FALSE(cpu.halted) << m6502_halt_message(cpu);
    EXPECT_EQ(trap, kSuccess) << "failed in the test at $" << std::hex << trap;
}

TEST(FunctionalTest, PassesWithFlatMemory)
{
    std::vector<uint8_t> memory(0x10000, 0);
    if (!load_image(memory)) GTEST_SKIP() << "no " << test_image_path();
    M6502 cpu;
    m6502_use_flat_memory(cpu, memory.data());
    uint16_t trap = run_to_trap(cpu);
    EXPECT_FALSE(cpu.halted) << m6502_halt_message(cpu);
    EXPECT_EQ(trap, kSuccess) << "failed in the test at $" << std::hex << trap;
}

}  // namespace
