// SPDX-License-Identifier: GPL-3.0-or-later
// The cable through the emulated C64: a small program that answers the PC's
// sweep by the echo rule, on CIA 1's ports as the cable wires them, brings
// the PC's synchronisation to success, at full speed and at the real speed.
// A program waiting on the PC sleeps instead of using up a core, and the
// time it waited still counts as cycles.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <thread>

#include "c64/timing.h"
#include "cable/cable.h"
#include "link/joyconnection.h"
#include "tests/support/machine_rig.h"
#include "tests/support/echo_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"

namespace {

constexpr uint16_t kCode = 0xC000;

double thread_cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

class CableEchoTest : public ::testing::TestWithParam<bool> {};

TEST_P(CableEchoTest, EchoProgramBringsTheSweepToSuccess)
{
    const bool real_speed = GetParam();
    test_cable_reset();
    test_console_reset();
    CableRegisters registers;
    cable_init(&registers, "emulated");
    test_cable_wire(&registers);

    MachineOptions options;
    options.real_speed = real_speed;
    MachineRig rig(options, &registers);
    rig.start(sweep_echo_code(kCode), kCode);
    std::atomic<bool> stop{false};
    double machine_cpu = 0;
    const int64_t began = monotonic_ns();
    std::thread c64([&] {
        host_run(rig.host, stop);
        machine_cpu = thread_cpu_seconds();
    });

    // The PC comes late: the program waits on an unchanged port meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Joyconnection j(kTestPortBase);
    EXPECT_EQ(j.init(), 0);
    stop.store(true);
    c64.join();
    const double wall = double(monotonic_ns() - began) / 1e9;
    test_cable_wire(nullptr);

    EXPECT_EQ(rig.m.state, MachineState::returned) << rig.m.stop_message;
    EXPECT_EQ(registers.status.load() >> 3, 0x1Fu) << "the confirming answer is on the lines";
    const double emulated = machine_seconds(rig.m);
    EXPECT_GT(emulated, 0.7 * wall) << "the time spent waiting counts as cycles";
    EXPECT_LT(emulated, 1.5 * wall + 0.05);
    if (!real_speed) {
        EXPECT_GT(rig.m.waited_cycles, cycles_of_us(200000)) << "most of the wait was spent asleep";
        EXPECT_LT(machine_cpu, 0.5 * wall) << "a program waiting on the PC does not use up a core";
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, CableEchoTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "RealSpeed" : "FullSpeed"); });

}  // namespace
