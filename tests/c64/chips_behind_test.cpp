// SPDX-License-Identifier: GPL-3.0-or-later
// The chips run behind the CPU between their events: the same run with the
// chips brought up after every instruction gives the same instructions at
// the same cycles, the same memory and the same chips. A program of its
// own makes every kind of event (both CIAs' timers, timer B counting timer
// A, the raster interrupt, bad lines, the NMI) and reads the timers and the
// raster while they run; one runs under the served KERNAL with its timer
// interrupt and calls; the ROM images beside the project, where present,
// boot and LOAD from the 1541 on the serial lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "c64/board_io.h"
#include "c64/kernal.h"
#include "c64/machine.h"
#include "c64/timing.h"
#include "c64sim/sample_disk.h"
#include "drive/drive1541.h"
#include "drive/serial_lines.h"
#include "drive/timing.h"
#include "tests/support/asm6502.h"
#include "wires/board.h"

namespace {

constexpr uint16_t kCode = 0xE000;

// In the KERNAL's place: sets up the chips, then loops reading the raster
// and the timers into RAM; the IRQ and NMI handlers count themselves and
// acknowledge their chips.
std::vector<uint8_t> busy_chips_program()
{
    Asm6502 a(kCode);
    a.op(op::kSei).op(op::kLdxImm, 0).op(op::kLdyImm, 0);
    const std::pair<uint16_t, uint8_t> setup[] = {
        {0xD011, 0x1B},                                  // DEN, YSCROLL 3: bad lines
        {0xD012, 0x40}, {0xD01A, 0x01},                  // raster interrupt at line $40
        {0xDC04, 0xE8}, {0xDC05, 0x03}, {0xDC0D, 0x81},  // CIA 1 timer A: 1000 cycles, IRQ
        {0xDC0E, 0x11},
        {0xDC06, 0x02}, {0xDC07, 0x00}, {0xDC0F, 0x51},  // timer B counts A's underflows
        {0xDD04, 0x29}, {0xDD05, 0x09}, {0xDD0D, 0x81},  // CIA 2 timer A: 2345 cycles, NMI
        {0xDD0E, 0x11},
    };
    for (const auto& [address, value] : setup) a.op(op::kLdaImm, value).op16(op::kStaAbs, address);
    a.op(op::kCli);
    a.label("loop")
        .op16(op::kLdaAbs, 0xD012).op16(op::kStaAbsX, 0x0400)
        .op16(op::kLdaAbs, 0xDC04).op16(op::kStaAbsX, 0x0500)
        .op16(op::kLdaAbs, 0xDC06).op16(op::kStaAbsX, 0x0600)
        .op16(op::kLdaAbs, 0xDD04).op16(op::kStaAbsX, 0x0700)
        .op(op::kInx).op(op::kIncZp, 0x02).op16(op::kJmp, "loop");
    a.label("irq")
        .op(op::kPha).op16(op::kLdaAbs, 0xDC0D).op16(op::kStaAbsY, 0x0800)
        .op16(op::kLdaAbs, 0xD019).op16(op::kStaAbs, 0xD019).op(op::kIny).op(op::kIncZp, 0x03).op(op::kPla)
        .op(op::kRti);
    a.label("nmi").op(op::kPha).op16(op::kLdaAbs, 0xDD0D).op(op::kIncZp, 0x04).op(op::kPla).op(op::kRti);
    std::vector<uint8_t> code = a.code();
    code.resize(0x2000, 0xEA);
    const auto vector = [&](uint16_t at, uint16_t target) {
        code[at - kCode] = uint8_t(target);
        code[at + 1 - kCode] = uint8_t(target >> 8);
    };
    vector(0xFFFA, a.address_of("nmi"));
    vector(0xFFFC, kCode);
    vector(0xFFFE, a.address_of("irq"));
    return code;
}

struct ChipRun {
    std::unique_ptr<Machine> m{new Machine};
    std::unique_ptr<Board> board{new Board};
    std::unique_ptr<Drive1541> drive;
    SerialLines lines;
    uint64_t trace = 0xCBF29CE484222325ULL;
    uint64_t steps = 0;

    ChipRun(const RomImages& roms, bool with_drive)
    {
        machine_power_on_with_roms(*m, roms, CableLines{}, nullptr, MachineOptions{});
        const uint64_t clocks[] = {kPalCpuHz, kDriveCpuHz};
        board_init(*board, clocks, 2);
        machine_join_board(*m, *board);
        if (!with_drive) return;
        drive.reset(new Drive1541);
        std::string error;
        EXPECT_TRUE(drive_insert_image(*drive, sample_disk_image(), false, error)) << error;
        EXPECT_TRUE(serial_lines_join(lines, *drive, *board, 1, board_reached(*board, m->board_place)));
    }

    // Steps as the host does until `cycles`; `eager` brings the chips up
    // after every instruction, as they once were.
    void run_to(uint64_t cycles, bool eager)
    {
        while (m->cpu.cycles < cycles && machine_step(*m)) {
            if (eager) machine_bring_chips_up(*m);
            if (board_due(*board, m->board_place)) board_run_due(*board, board_reached(*board, m->board_place));
            steps++;
            trace = (trace ^ (m->cpu.cycles ^ uint64_t(m->cpu.pc) << 40 ^ uint64_t(m->cpu.a) << 32 ^
                              uint64_t(m->cpu.p) << 24)) *
                    0x100000001B3ULL;
        }
        machine_bring_chips_up(*m);
    }
};

void expect_same(const ChipRun& eager, const ChipRun& behind)
{
    EXPECT_EQ(eager.steps, behind.steps);
    EXPECT_EQ(eager.trace, behind.trace) << "an instruction ran at another cycle or with other registers";
    EXPECT_EQ(eager.m->cpu.cycles, behind.m->cpu.cycles);
    EXPECT_EQ(0, std::memcmp(eager.m->ram, behind.m->ram, sizeof eager.m->ram));
    const Machine& a = *eager.m;
    const Machine& b = *behind.m;
    EXPECT_EQ(a.cia1.timer_a.counter, b.cia1.timer_a.counter);
    EXPECT_EQ(a.cia1.timer_b.counter, b.cia1.timer_b.counter);
    EXPECT_EQ(a.cia1.icr_flags, b.cia1.icr_flags);
    EXPECT_EQ(a.cia2.timer_a.counter, b.cia2.timer_a.counter);
    EXPECT_EQ(a.cia2.icr_flags, b.cia2.icr_flags);
    EXPECT_EQ(a.vic.line, b.vic.line);
    EXPECT_EQ(a.vic.line_cycle, b.vic.line_cycle);
    EXPECT_EQ(a.vic.irq_flags, b.vic.irq_flags);
    EXPECT_EQ(a.kernal_rom_cycles, b.kernal_rom_cycles);
}

TEST(ChipsBehindTest, TimersRasterBadLinesAndInterruptsComeAtTheSameCycles)
{
    std::unique_ptr<RomImages> roms(new RomImages);
    const std::vector<uint8_t> code = busy_chips_program();
    std::copy(code.begin(), code.end(), roms->kernal);
    ChipRun eager(*roms, false), behind(*roms, false);
    const uint64_t cycles = 3 * kVicLines * kVicCyclesPerLine;  // three frames
    eager.run_to(cycles, true);
    behind.run_to(cycles, false);
    expect_same(eager, behind);
    EXPECT_GE(behind.m->ram[0x03], 50) << "CIA 1's timer and the raster made IRQs";
    EXPECT_GE(behind.m->ram[0x04], 20) << "CIA 2's timer made NMIs";
}

// With the served KERNAL: its timer interrupt and keyboard scan, its calls,
// and a program of its own timing itself with timer B.
TEST(ChipsBehindTest, TheServedKernalsInterruptsAndCallsComeAtTheSameCycles)
{
    constexpr uint16_t kProgram = 0xC000;
    Asm6502 a(kProgram);
    a.op(op::kLdaImm, 0x40).op16(op::kStaAbs, 0xDC06).op(op::kLdaImm, 0x01).op16(op::kStaAbs, 0xDC07)
        .op(op::kLdaImm, 0x11).op16(op::kStaAbs, 0xDC0F).op(op::kLdxImm, 0);
    a.label("loop")
        .op16(op::kJsr, kGetin).op16(op::kStaAbsX, 0x0400)
        .op16(op::kLdaAbs, 0xDC06).op16(op::kStaAbsX, 0x0500)
        .op16(op::kLdaAbs, 0xDC0D).op16(op::kStaAbsX, 0x0600)
        .op16(op::kJsr, kReadst).op(op::kInx).op16(op::kJmp, "loop");
    std::unique_ptr<Machine> eager(new Machine), behind(new Machine);
    uint64_t traces[2] = {0xCBF29CE484222325ULL, 0xCBF29CE484222325ULL};
    Machine* machines[2] = {eager.get(), behind.get()};
    for (int i = 0; i < 2; i++) {
        Machine& m = *machines[i];
        machine_power_on(m, CableLines{}, ServedBus{}, nullptr, MachineOptions{});
        machine_load(m, kProgram, a.code());
        machine_sys(m, kProgram);
        kernal_type(m, "TYPED\n");
        while (m.cpu.cycles < kPalCpuHz / 5 && machine_step(m)) {
            if (i == 0) machine_bring_chips_up(m);
            traces[i] = (traces[i] ^ (m.cpu.cycles ^ uint64_t(m.cpu.pc) << 40 ^ uint64_t(m.cpu.a) << 32 ^
                                      uint64_t(m.cpu.p) << 24)) *
                        0x100000001B3ULL;
        }
        machine_bring_chips_up(m);
        ASSERT_EQ(m.state, MachineState::running) << m.stop_message;
    }
    EXPECT_EQ(traces[0], traces[1]) << "an instruction ran at another cycle or with other registers";
    EXPECT_EQ(eager->cpu.cycles, behind->cpu.cycles);
    EXPECT_EQ(0, std::memcmp(eager->ram, behind->ram, sizeof eager->ram));
    EXPECT_EQ(eager->cia1.timer_a.counter, behind->cia1.timer_a.counter);
    EXPECT_EQ(eager->cia1.timer_b.counter, behind->cia1.timer_b.counter);
    EXPECT_EQ(eager->cia1.icr_flags, behind->cia1.icr_flags);
    EXPECT_GE(behind->ram[0xA2], 10) << "the timer interrupt ticked the jiffy clock";
    EXPECT_TRUE(behind->kernal.typed.empty() && behind->ram[kKeyCount] == 0) << "GETIN took the typed keys";
}

bool rom_images_present(const std::string& dir)
{
    struct stat st;
    for (const char* name : {"kernal_generic.rom", "basic_generic.rom", "chargen_openroms.rom"})
        if (stat((dir + "/" + name).c_str(), &st) != 0) return false;
    return true;
}

TEST(ChipsBehindTest, TheRomsBootAndLoadFromTheDriveAtTheSameCycles)
{
    const std::string dir = KIT_ROMS_DIR;
    if (!rom_images_present(dir)) GTEST_SKIP() << "no ROM images in " << dir;
    std::unique_ptr<RomImages> roms(new RomImages);
    std::string error;
    ASSERT_TRUE(rom_images_load(*roms, dir + "/kernal_generic.rom", dir + "/basic_generic.rom",
                                dir + "/chargen_openroms.rom", error))
        << error;
    ChipRun eager(*roms, true), behind(*roms, true);
    const uint64_t boot = 2 * kPalCpuHz;
    eager.run_to(boot, true);
    behind.run_to(boot, false);
    const char typed[] = "LOAD\"$\",8\r";
    for (ChipRun* r : {&eager, &behind}) {
        for (int i = 0; typed[i]; i++) r->m->ram[0x0277 + i] = uint8_t(typed[i]);
        r->m->ram[kKeyCount] = uint8_t(sizeof typed - 1);
    }
    const uint64_t end = boot + 2 * kPalCpuHz;
    eager.run_to(end, true);
    behind.run_to(end, false);
    expect_same(eager, behind);
    EXPECT_GT(behind.lines.busy_cycles, 0u) << "the drive worked on the LOAD";
}

}  // namespace
