// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink64.prg on the emulated C64 without a PC: while it waits for the PC
// the cable owns CIA 1's ports and the keyboard interrupt is off; RESTORE
// brings it back into BASIC with the ports, the NMI vector and the
// interrupt as they were, and BASIC's variable pointers in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/machine.h"
#include "c64sim/sim_log.h"
#include "tests/support/run_program.h"

namespace {

constexpr uint64_t kPastTheSaveOffer = 4000000;  // cycles: the offer waits about two seconds
constexpr uint64_t kBackToBasic = 2000000;

uint16_t word_at(const Machine& m, uint16_t at) { return uint16_t(m.ram[at] | m.ram[at + 1] << 8); }

TEST(Vorlink64OnTheMachine, RestoreKeyGivesBackTheC64AsItWas)
{
    const std::string prg = read_file(kit_program("vorlink64.prg"));
    ASSERT_GT(prg.size(), 2u);
    TempDir dir;
    SimLog log;
    std::string error;
    ASSERT_TRUE(sim_log_open(log, dir.file("log"), error)) << error;
    static Machine m;  // 64 KiB of RAM: not on the stack
    machine_power_on(m, CableLines{}, ServedBus{}, &log, MachineOptions{});
    const uint8_t ddra = m.cia1.a.ddr, ddrb = m.cia1.b.ddr, mask = m.cia1.icr_mask;
    const uint16_t nmi = word_at(m, 0x0318);
    machine_load(m, uint16_t(uint8_t(prg[0]) | uint8_t(prg[1]) << 8),
                 std::vector<uint8_t>(prg.begin() + 2, prg.end()));
    // Started as the receiver starts it: the loader's program and its
    // variables and arrays were elsewhere.
    const uint16_t loader_pointers[] = {0x1C00, 0x1C40, 0x1C80};
    for (int i = 0; i < 3; i++) {
        m.ram[0x2D + 2 * i] = uint8_t(loader_pointers[i]);
        m.ram[0x2E + 2 * i] = uint8_t(loader_pointers[i] >> 8);
    }
    machine_sys(m, 0x080D);

    ASSERT_TRUE(machine_run_cycles(m, kPastTheSaveOffer)) << m.stop_message;
    EXPECT_EQ(m.cia1.a.ddr, 0x00);  // the PC's lines in
    EXPECT_EQ(m.cia1.b.ddr & 0x1F, 0x1F);  // ours out
    EXPECT_EQ(m.cia1.icr_mask & 0x01, 0);  // no keyboard scan through port A
    EXPECT_NE(word_at(m, 0x0318), nmi);

    machine_nmi(m);
    machine_run_cycles(m, kBackToBasic);
    EXPECT_EQ(m.state, MachineState::returned) << m.stop_message;
    EXPECT_EQ(m.cia1.a.ddr, ddra);
    EXPECT_EQ(m.cia1.b.ddr, ddrb);
    EXPECT_EQ(m.cia1.icr_mask, mask);
    EXPECT_EQ(word_at(m, 0x0318), nmi);
    EXPECT_FALSE(m.cpu.p & 0x04) << "interrupts left off";
    // VARTAB, ARYTAB and STREND: no variables and no arrays yet, behind the
    // program, so the first variable typed lands there.
    const uint16_t vartab = word_at(m, 0x2D);
    EXPECT_GE(vartab, uint16_t(0x0801 + prg.size() - 2));
    EXPECT_EQ(word_at(m, 0x2F), vartab);
    EXPECT_EQ(word_at(m, 0x31), vartab);
    sim_log_close(log);
}

}  // namespace
