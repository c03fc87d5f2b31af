// SPDX-License-Identifier: GPL-3.0-or-later
// A 64 KiB memory behind the core's callbacks, counting the calls, so that
// a test can load bytes, run the core through the callbacks and look at
// what it touched.
#pragma once

#include <cstdint>
#include <vector>

#include "m6502/m6502.h"

struct TestMemory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
    long reads = 0;
    long writes = 0;
    uint16_t last_read = 0;
    uint16_t last_write = 0;
};

inline uint8_t test_memory_read(void* context, uint16_t address)
{
    TestMemory& memory = *static_cast<TestMemory*>(context);
    memory.reads++;
    memory.last_read = address;
    return memory.bytes[address];
}

inline void test_memory_write(void* context, uint16_t address, uint8_t value)
{
    TestMemory& memory = *static_cast<TestMemory*>(context);
    memory.writes++;
    memory.last_write = address;
    memory.bytes[address] = value;
}

// Wires `cpu` to `memory` through the callbacks.
inline void attach(M6502& cpu, TestMemory& memory)
{
    cpu.read = test_memory_read;
    cpu.write = test_memory_write;
    cpu.context = &memory;
}
