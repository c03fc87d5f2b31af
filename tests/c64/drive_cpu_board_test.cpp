// SPDX-License-Identifier: GPL-3.0-or-later
// The drive's own CPU on the board beside a C64 whose KERNAL is served: the
// served calls reach the DOS while no drive code runs, M-E starts the code
// on the drive's CPU, which then meets CIA 2 on the serial lines; while it
// runs a served call finds nobody on the bus, and its RTS gives the bus
// back to the DOS.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "c64/machine.h"
#include "c64/timing.h"
#include "c64/vic.h"
#include "drive/drive1541.h"
#include "drive/drive_cpu_board.h"
#include "drive/served_drive.h"
#include "drive/timing.h"
#include "wires/board.h"

namespace {

constexpr uint16_t kLoop = 0xC000;
constexpr uint16_t kCodeAt = 0x0500;
constexpr uint8_t kCia2ClockIn = 0x40;
constexpr uint8_t kCia2DataOut = 0x20;
constexpr uint8_t kCia2Idle = 0x07;  // the VIC's bank 0, the serial outputs released

struct ServedRig {
    std::unique_ptr<Machine> m{new Machine};
    std::unique_ptr<Board> board{new Board};
    std::unique_ptr<Drive1541> drive{new Drive1541};
    std::unique_ptr<ServedDrive> served{new ServedDrive};
    std::unique_ptr<DriveCpuOnBoard> cpu{new DriveCpuOnBoard};

    ServedRig()
    {
        const uint64_t clocks[] = {kPalCpuHz, kDriveCpuHz};
        board_init(*board, clocks, 2);
        machine_power_on(*m, CableLines{}, served_drive_bus(*served), nullptr, MachineOptions{});
        machine_join_board(*m, *board);
        served_drive_join(*served, *drive, *board, false, 0);
        drive_cpu_join(*cpu, *drive, *board, nullptr, 1, 0, kPalCpuHz);
        served_drive_use_cpu(*served, cpu->board_place);
        machine_load(*m, kLoop, {0x4C, uint8_t(kLoop), uint8_t(kLoop >> 8)});
        m->cpu.pc = kLoop;
    }
    // The C64 runs on, the board's machines with it, as the host steps it.
    void run(uint64_t cycles)
    {
        const uint64_t end = m->cpu.cycles + cycles;
        while (m->cpu.cycles < end) {
            ASSERT_TRUE(machine_step(*m));
            if (board_due(*board, m->board_place)) board_run_due(*board, board_reached(*board, m->board_place));
        }
    }
    BusReply call(BusCall c, uint8_t byte = 0)
    {
        return m->served.call(m->served.context, c, kDriveDevice, byte, board_reached(*board, m->board_place));
    }
    // A command on channel 15: the status bits of its LISTEN.
    uint8_t command(const std::string& text)
    {
        const uint8_t status = call(BusCall::listen, 0x6F).status;
        for (char ch : text) call(BusCall::ciout, uint8_t(ch));
        call(BusCall::unlisten);
        return status;
    }
    std::string error_channel()
    {
        std::string text;
        if (call(BusCall::talk, 0x6F).status) return "(no answer)";
        for (int i = 0; i < 40; i++) {
            const BusReply r = call(BusCall::acptr);
            text += char(r.byte);
            if (r.status & kStatusEoi) break;
        }
        call(BusCall::untalk);
        return text;
    }
    bool clock_pulled() { return (machine_read(*m, 0xDD00) & kCia2ClockIn) == 0; }
};

}  // namespace

TEST(DriveCpuOnBoard, ServedMeetsTheDriveCodeOnTheLinesAndGetsTheBusBackAfterItsReturn)
{
    ServedRig r;
    // Pull CLOCK, wait for DATA pulled, release everything and return.
    const uint8_t code[] = {0xA9, 0x08, 0x8D, 0x00, 0x18, 0xAD, 0x00, 0x18, 0x29, 0x01,
                            0xF0, 0xF9, 0xA9, 0x00, 0x8D, 0x00, 0x18, 0x60};
    std::string mw = "M-W";
    mw += char(uint8_t(kCodeAt));
    mw += char(kCodeAt >> 8);
    mw += char(sizeof code);
    for (uint8_t b : code) mw += char(b);
    EXPECT_EQ(r.command(mw), 0);
    r.run(5000);
    EXPECT_EQ(r.board->machines[r.cpu->board_place].next, kBoardNever) << "no code: the drive's CPU sleeps";
    EXPECT_FALSE(r.clock_pulled());

    std::string me = "M-E";
    me += char(uint8_t(kCodeAt));
    me += char(kCodeAt >> 8);
    EXPECT_EQ(r.command(me), 0);
    r.run(2000);
    EXPECT_TRUE(r.clock_pulled()) << "the code runs on the drive's CPU and pulls CLOCK";
    EXPECT_EQ(r.call(BusCall::listen, 0x6F).status, kStatusNotPresent) << "the DOS does not answer meanwhile";
    EXPECT_EQ(r.call(BusCall::acptr).status, kStatusTimeoutRead);
    r.run(2000);
    EXPECT_TRUE(r.clock_pulled()) << "nothing the served calls did reached the code";

    machine_write(*r.m, 0xDD00, kCia2Idle | kCia2DataOut);
    r.run(2000);
    EXPECT_FALSE(r.clock_pulled());
    EXPECT_FALSE(r.drive->code_running);
    machine_write(*r.m, 0xDD00, kCia2Idle);
    EXPECT_EQ(r.error_channel(), "00, OK,00,00\r") << "the DOS answers again after the code's RTS";
}

// With the served KERNAL the VIC is there as the KERNAL leaves it: its bad
// lines hold the CPU, 40 cycles each, 25 a frame with the screen on, none
// with it blanked.
TEST(DriveCpuOnBoard, TheServedMachinesBadLinesHoldTheCpuUnlessTheScreenIsBlanked)
{
    for (bool blanked : {false, true}) {
        ServedRig r;
        std::vector<uint8_t> loop(100, 0xEA);  // NOPs, then a jump back
        loop.insert(loop.end(), {0x4C, uint8_t(kLoop), uint8_t(kLoop >> 8)});
        machine_load(*r.m, kLoop, loop);
        if (blanked) machine_write(*r.m, 0xD011, 0x0B);
        const uint64_t frame = uint64_t(kVicLines) * kVicCyclesPerLine;
        const uint64_t start = r.m->cpu.cycles;
        uint64_t own = 0;  // the instructions' own cycles
        while (r.m->cpu.cycles - start < 4 * frame) {
            own += r.m->cpu.pc == kLoop + 100 ? 3 : 2;
            ASSERT_TRUE(machine_step(*r.m));
        }
        const uint64_t held = r.m->cpu.cycles - start - own;
        if (blanked) {
            EXPECT_EQ(held, 0u);
        } else {
            EXPECT_GE(held, uint64_t(3 * 25 * kVicBadLineCycles));
            EXPECT_LE(held, uint64_t(5 * 25 * kVicBadLineCycles));
            EXPECT_EQ(held % kVicBadLineCycles, 0u);
        }
    }
}

// Drive code that jumps into the drive's ROM, which is not emulated, stops
// the drive and says so once, naming the address.
TEST(DriveCpuOnBoard, CodeThatReachesTheRomStopsTheDriveAndSaysWhere)
{
    ServedRig r;
    std::vector<std::string> told;
    r.cpu->on_stop = [](void* context, const char* message) {
        static_cast<std::vector<std::string>*>(context)->push_back(message);
    };
    r.cpu->stop_context = &told;
    const uint8_t jump_into_rom[] = {0x4C, 0x00, 0xE0};
    for (int i = 0; i < 3; i++) r.drive->memory.ram[kCodeAt + i] = jump_into_rom[i];
    std::string me = "M-E";
    me += char(uint8_t(kCodeAt));
    me += char(kCodeAt >> 8);
    EXPECT_EQ(r.command(me), 0);
    r.run(2000);
    machine_read(*r.m, 0xDD00);
    r.run(2000);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("$E000"), std::string::npos) << told[0];
}
