// SPDX-License-Identifier: GPL-3.0-or-later
// The 6522 as the data sheet times it: each case is a short script of
// register accesses at given cycles and what the chip shows at each.
#include <gtest/gtest.h>

#include <vector>

#include "drive/via.h"

namespace {

enum class Op { write, read, ca1, flags_at, irq_at };

struct Step {
    Op op;
    uint64_t cycle;
    uint8_t reg;    // or the CA1 level
    int value;      // written, or expected (-1: not checked)
};

struct Script {
    const char* name;
    std::vector<Step> steps;
};

constexpr uint8_t kT1 = kViaIrqT1, kT2 = kViaIrqT2;

void run(const Script& s)
{
    Via via;
    via_reset(via, 0);
    for (const Step& step : s.steps) {
        switch (step.op) {
        case Op::write: via_write(via, step.reg, uint8_t(step.value), step.cycle); break;
        case Op::read: {
            const uint8_t got = via_read(via, step.reg, step.cycle);
            if (step.value >= 0) {
                EXPECT_EQ(got, step.value) << s.name << " reg " << int(step.reg) << " at " << step.cycle;
            }
            break;
        }
        case Op::ca1: via_set_ca1(via, step.reg != 0, step.cycle); break;
        case Op::flags_at:
            via_run_to(via, step.cycle);
            EXPECT_EQ(via.ifr & 0x7F, step.value) << s.name << " flags at " << step.cycle;
            break;
        case Op::irq_at:
            via_run_to(via, step.cycle);
            EXPECT_EQ(via_irq(via), step.value != 0) << s.name << " IRQ at " << step.cycle;
            break;
        }
    }
}

}  // namespace

TEST(Via, TimersCountAndRaiseTheirFlagsAsTheDataSheetTimesThem)
{
    const Script scripts[] = {
        {"T1 one-shot: N+1.5 cycles, then it counts on without a second flag",
         {{Op::write, 100, kViaT1cL, 10},
          {Op::write, 100, kViaT1cH, 0},
          {Op::read, 101, kViaT1cH, 0},
          {Op::flags_at, 111, 0, 0},
          {Op::read, 111, kViaT1lL, 10},
          {Op::flags_at, 112, 0, kT1},
          {Op::read, 113, kViaT1cL, 0xFE},  // reading the low counter clears the flag
          {Op::flags_at, 113, 0, 0},
          {Op::flags_at, 200000, 0, 0}}},
        {"T1 counter as it is read on the way down",
         {{Op::write, 0, kViaT1cL, 0x34},
          {Op::write, 0, kViaT1cH, 0x12},
          {Op::read, 1, kViaT1cL, 0x34},
          {Op::read, 2, kViaT1cL, 0x33},
          {Op::read, 0x1235, kViaT1cH, 0x00},
          {Op::read, 0x1236, kViaT1cH, 0xFF}}},
        {"T1 free-running: a flag every latch + 2 cycles, the latch reloaded",
         {{Op::write, 0, kViaAcr, 0x40},
          {Op::write, 10, kViaT1lL, 8},
          {Op::write, 10, kViaT1cH, 0},
          {Op::flags_at, 19, 0, 0},
          {Op::flags_at, 20, 0, kT1},
          {Op::write, 20, kViaIfr, kT1},
          {Op::read, 21, kViaT1cL, 8},
          {Op::flags_at, 29, 0, 0},
          {Op::flags_at, 30, 0, kT1},
          {Op::write, 31, kViaIfr, kT1},
          {Op::flags_at, 10 + 2 + 10 * 1000 - 1, 0, kT1},  // many periods on, still raised each time
          {Op::write, 10011, kViaIfr, kT1},
          {Op::flags_at, 10019, 0, 0},
          {Op::flags_at, 10020, 0, kT1}}},
        {"T1 latch written while free-running takes effect at the next reload",
         {{Op::write, 0, kViaAcr, 0x40},
          {Op::write, 0, kViaT1lL, 8},
          {Op::write, 0, kViaT1cH, 0},
          {Op::write, 5, kViaT1lL, 18},
          {Op::flags_at, 10, 0, kT1},
          {Op::write, 10, kViaT1lH, 0},  // writing the high latch clears the flag
          {Op::flags_at, 10, 0, 0},
          {Op::read, 11, kViaT1cL, 18},
          {Op::flags_at, 29, 0, 0},
          {Op::flags_at, 30, 0, kT1}}},
        {"T2 one-shot: loaded by its high byte, cleared by reading its low byte",
         {{Op::write, 50, kViaT2cL, 0x00},
          {Op::write, 50, kViaT2cH, 0x01},
          {Op::flags_at, 50 + 256 + 1, 0, 0},
          {Op::flags_at, 50 + 256 + 2, 0, kT2},
          {Op::read, 400, kViaT2cL, -1},
          {Op::flags_at, 100000, 0, 0}}},
        {"writing a counter's high byte clears its flag and starts it again",
         {{Op::write, 0, kViaT2cL, 4},
          {Op::write, 0, kViaT2cH, 0},
          {Op::flags_at, 6, 0, kT2},
          {Op::write, 6, kViaT2cH, 0},
          {Op::flags_at, 6, 0, 0},
          {Op::flags_at, 12, 0, kT2}}},
    };
    for (const Script& s : scripts) run(s);
}

TEST(Via, InterruptFlagsReachTheIrqOutputOnlyWhereEnabled)
{
    const Script scripts[] = {
        {"a raised flag without its enable leaves IRQ alone; IFR bit 7 follows IRQ",
         {{Op::write, 0, kViaT2cL, 2},
          {Op::write, 0, kViaT2cH, 0},
          {Op::irq_at, 10, 0, 0},
          {Op::read, 10, kViaIfr, kT2},
          {Op::write, 10, kViaIer, 0x80 | kT2},
          {Op::irq_at, 10, 0, 1},
          {Op::read, 10, kViaIfr, 0x80 | kT2},
          {Op::read, 10, kViaIer, 0x80 | kT2},
          {Op::write, 11, kViaIer, kT2},  // bit 7 clear: the enables given are cleared
          {Op::irq_at, 11, 0, 0},
          {Op::read, 11, kViaIer, 0x80}}},
        {"writing 1s to IFR clears those flags only",
         {{Op::write, 0, kViaPcr, 0x01},
          {Op::ca1, 1, 1, 0},
          {Op::write, 1, kViaT2cL, 0},
          {Op::write, 1, kViaT2cH, 0},
          {Op::flags_at, 3, 0, kT2 | kViaIrqCa1},
          {Op::write, 3, kViaIfr, kT2},
          {Op::flags_at, 3, 0, kViaIrqCa1}}},
        {"CA1 on the rising edge (PCR bit 0 set); reading port A clears its flag",
         {{Op::write, 0, kViaPcr, 0x01},
          {Op::ca1, 5, 1, 0},
          {Op::flags_at, 5, 0, kViaIrqCa1},
          {Op::read, 6, kViaOraNoHandshake, -1},
          {Op::flags_at, 6, 0, kViaIrqCa1},
          {Op::read, 6, kViaOra, -1},
          {Op::flags_at, 6, 0, 0},
          {Op::ca1, 7, 0, 0},
          {Op::flags_at, 7, 0, 0}}},
        {"CA1 on the falling edge (PCR bit 0 clear)",
         {{Op::ca1, 5, 1, 0},
          {Op::flags_at, 5, 0, 0},
          {Op::ca1, 6, 0, 0},
          {Op::flags_at, 6, 0, kViaIrqCa1}}},
    };
    for (const Script& s : scripts) run(s);
}

// An output bit reads back the output register; an input bit the pin.
TEST(Via, PortsReadOutputsFromTheRegisterAndInputsFromThePins)
{
    Via via;
    via_reset(via, 0);
    via.pins_b = 0x85;
    via_write(via, kViaDdrb, 0x1A, 0);
    via_write(via, kViaOrb, 0xFF, 0);
    EXPECT_EQ(via_read(via, kViaOrb, 1), 0x1A | 0x85);
    EXPECT_EQ(via_port_b_out(via), 0xFF);  // the inputs float high
    via_write(via, kViaOrb, 0x00, 2);
    EXPECT_EQ(via_port_b_out(via), uint8_t(~0x1A));
    EXPECT_EQ(via_read(via, kViaOrb, 3), 0x85);
}
