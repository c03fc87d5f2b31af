// SPDX-License-Identifier: GPL-3.0-or-later
// m6502_bench: how fast the core runs, in emulated cycles per second and
// as a multiple of a PAL C64 (985248 cycles a second), through the three
// ways a machine can drive it: callbacks for all memory with m6502_step,
// flat memory with m6502_step, and flat memory with an I/O area on the
// callbacks run by m6502_run in slices of a video frame, as an emulated C64
// does. The workload is the public functional test when it is beside the
// tree (or named on the command line), else a loop of the bench's own.
//
//   m6502_bench [FUNCTIONAL_TEST.bin]

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "m6502/m6502.h"

namespace {

constexpr double kPalCyclesPerSecond = 985248;
constexpr uint64_t kFrameCycles = 19705;  // one PAL frame, about 1/50 s
constexpr uint64_t kOwnLoopCycles = 100000000;

struct Workload {
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0);
    uint16_t start = 0;
    uint64_t cycles = 0;  // how long to run
};

uint8_t io_value = 0;

uint8_t read_memory(void* context, uint16_t address)
{
    return address >= 0xD000 && address <= 0xDFFF ? ++io_value : static_cast<uint8_t*>(context)[address];
}

void write_memory(void* context, uint16_t address, uint8_t value) { static_cast<uint8_t*>(context)[address] = value; }

// Copies a page, adds it up and polls an I/O register, forever.
Workload own_loop()
{
    Workload w;
    const uint8_t program[] = {
        0xA2, 0x00,        // $0200 LDX #0
        0xBD, 0x00, 0x10,  // $0202 LDA $1000,X
        0x9D, 0x00, 0x20,  // $0205 STA $2000,X
        0x18,              // $0208 CLC
        0x65, 0x10,        // $0209 ADC $10
        0x85, 0x10,        // $020B STA $10
        0xE8,              // $020D INX
        0xD0, 0xF2,        // $020E BNE $0202
        0xAD, 0x01, 0xDC,  // $0210 LDA $DC01
        0x20, 0x19, 0x02,  // $0213 JSR $0219
        0x4C, 0x00, 0x02,  // $0216 JMP $0200
        0x60,              // $0219 RTS
    };
    for (size_t i = 0; i < sizeof program; i++) w.memory[0x0200 + i] = program[i];
    w.start = 0x0200;
    w.cycles = kOwnLoopCycles;
    return w;
}

bool functional_test(const std::string& path, Workload& w)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    size_t got = std::fread(w.memory.data(), 1, w.memory.size(), file);
    std::fclose(file);
    w.start = 0x0400;
    w.cycles = 96000000;  // just short of its end
    return got == w.memory.size();
}

enum Drive { kCallbacksStep, kFlatStep, kFlatRunWithIo };

double seconds_for(const Workload& w, Drive drive, uint64_t& ran)
{
    std::vector<uint8_t> memory = w.memory;
    M6502 cpu;
    cpu.read = read_memory;
    cpu.write = write_memory;
    cpu.context = memory.data();
    cpu.pc = w.start;
    if (drive != kCallbacksStep) m6502_use_flat_memory(cpu, memory.data());
    if (drive == kFlatRunWithIo) m6502_route_to_callbacks(cpu, 0xD000, 0xDFFF);
    auto begin = std::chrono::steady_clock::now();
    if (drive == kFlatRunWithIo) {
        while (cpu.cycles < w.cycles && !cpu.halted) m6502_run(cpu, cpu.cycles + kFrameCycles);
    } else {
        while (cpu.cycles < w.cycles && m6502_step(cpu) > 0) {
        }
    }
    ran = cpu.cycles;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void report(const char* what, const Workload& w, Drive drive)
{
    uint64_t ran = 0;
    double seconds = seconds_for(w, drive, ran);
    double rate = double(ran) / seconds;
    std::printf("  %-36s %6.3f s  %8.1f MHz  %7.0f x a PAL C64%s\n", what, seconds, rate / 1e6,
                rate / kPalCyclesPerSecond, ran < w.cycles ? "  (halted early)" : "");
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = argc > 1 ? argv[1] : std::string(KIT_SOURCE_DIR) + "/../shared/6502/6502_functional_test.bin";
    Workload w;
    bool found = functional_test(path, w);
    if (!found) w = own_loop();
    std::printf("m6502_bench: %llu cycles of %s\n", (unsigned long long)w.cycles,
                found ? "the functional test" : "the bench's own loop (no functional test found)");
    report("callbacks, m6502_step", w, kCallbacksStep);
    report("flat memory, m6502_step", w, kFlatStep);
    report("flat memory + I/O pages, m6502_run", w, kFlatRunWithIo);
    if (found) {
        Workload own = own_loop();
        std::printf("m6502_bench: %llu cycles of the bench's own loop\n", (unsigned long long)own.cycles);
        report("callbacks, m6502_step", own, kCallbacksStep);
        report("flat memory, m6502_step", own, kFlatStep);
        report("flat memory + I/O pages, m6502_run", own, kFlatRunWithIo);
    }
    return 0;
}
