// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the emulated C64 runs at full speed, in emulated MHz: a program
// busy in RAM with the keyboard interrupt on, and one that calls the KERNAL
// in a loop. Prints figures, checks nothing.
#include <cstdio>

#include "c64/kernal.h"
#include "c64/timing.h"
#include "tests/support/asm6502.h"
#include "tests/support/machine_rig.h"

namespace {

constexpr uint16_t kCode = 0xC000;
constexpr uint64_t kCycles = 200000000;

void measure(const char* what, const Asm6502& program)
{
    MachineRig rig;
    rig.start(program, kCode);
    const int64_t began = monotonic_ns();
    machine_run_cycles(rig.m, kCycles);
    const double seconds = double(monotonic_ns() - began) / 1e9;
    std::printf("%-44s %8.1f emulated MHz (%.0f times a real C64)\n", what, double(rig.m.cpu.cycles) / seconds / 1e6,
                double(rig.m.cpu.cycles) / seconds / kPalCpuHz);
}

}  // namespace

int main()
{
    Asm6502 busy(kCode);
    busy.label("loop").op(op::kInx).op16(op::kStaAbs, 0x0400).op(op::kIncZp, 0xFB).op16(op::kJmp, "loop");
    measure("RAM loop, keyboard interrupt on", busy);

    Asm6502 calls(kCode);
    calls.label("loop").op16(op::kJsr, kReadst).op16(op::kJsr, kGetin).op16(op::kJmp, "loop");
    measure("READST and GETIN in a loop", calls);
    return 0;
}
