// SPDX-License-Identifier: GPL-3.0-or-later
// CIA 1 on its own: the pin levels of a port and the timers with their
// interrupt flags.
#include <gtest/gtest.h>

#include "c64/cia.h"

namespace {

struct PinCase {
    uint8_t latch, ddr, outside, expected;
    const char* why;
};

TEST(CiaTest, PinsReadTheirLevel)
{
    const PinCase cases[] = {
        {0x00, 0x00, 0xFF, 0xFF, "inputs that nothing drives read 1"},
        {0x00, 0x00, 0x0F, 0x0F, "inputs read the outside level"},
        {0xA5, 0xFF, 0xFF, 0xA5, "outputs read the latch"},
        {0xFF, 0xFF, 0xF0, 0xF0, "an outside pull takes a high output low"},
        {0x0F, 0x33, 0xFE, 0xCE, "mixed: latch bits 0-1 and 4-5, the rest from outside"},
    };
    for (const PinCase& c : cases) {
        Cia cia;
        cia_reset(cia);
        cia_write(cia, kCiaPra, c.latch);
        cia_write(cia, kCiaDdra, c.ddr);
        cia.a.outside = c.outside;
        EXPECT_EQ(cia_read(cia, kCiaPra), c.expected) << c.why;
    }
}

void start_timer_a(Cia& cia, uint16_t latch, uint8_t control)
{
    cia_write(cia, kCiaTaLo, uint8_t(latch));
    cia_write(cia, kCiaTaHi, uint8_t(latch >> 8));
    cia_write(cia, kCiaCra, uint8_t(control | kCiaCrStart | kCiaCrForceLoad));
}

TEST(CiaTest, TimerAUnderflowsEveryLatchPlusOneCyclesAndRaisesItsInterrupt)
{
    Cia cia;
    cia_reset(cia);
    start_timer_a(cia, 99, 0);
    cia_tick(cia, 99);
    EXPECT_EQ(cia_peek(cia, kCiaTaLo), 0);
    EXPECT_EQ(cia_peek(cia, kCiaIcr), 0) << "no underflow before 100 cycles";
    cia_tick(cia, 1);
    EXPECT_EQ(cia_peek(cia, kCiaIcr), kCiaIntTimerA) << "the flag is set, but the interrupt is masked";
    EXPECT_FALSE(cia_irq(cia));

    cia_write(cia, kCiaIcr, kCiaIntAny | kCiaIntTimerA);
    EXPECT_TRUE(cia_irq(cia)) << "unmasking a set flag pulls IRQ";
    EXPECT_EQ(cia_read(cia, kCiaIcr), kCiaIntAny | kCiaIntTimerA);
    EXPECT_FALSE(cia_irq(cia)) << "reading the ICR acknowledges";
    EXPECT_EQ(cia_read(cia, kCiaIcr), 0);

    cia_tick(cia, 100 * 5 + 30);
    EXPECT_TRUE(cia_irq(cia));
    EXPECT_EQ(cia_peek(cia, kCiaTaLo), 99 - 30) << "the counter keeps its phase across many periods";
    cia_write(cia, kCiaIcr, kCiaIntTimerA);
    EXPECT_FALSE(cia_irq(cia)) << "masking drops IRQ";
}

TEST(CiaTest, OneShotStopsAndTimerBCanCountTimerA)
{
    Cia cia;
    cia_reset(cia);
    start_timer_a(cia, 9, kCiaCrOneShot);
    cia_tick(cia, 50);
    EXPECT_EQ(cia_peek(cia, kCiaCra) & kCiaCrStart, 0) << "a one-shot timer stops at its underflow";
    EXPECT_EQ(cia_peek(cia, kCiaTaLo), 9) << "and holds its latch";
    EXPECT_EQ(cia_cycles_to_next_event(cia), UINT64_MAX);

    cia_reset(cia);
    cia_write(cia, kCiaTbLo, 2);
    cia_write(cia, kCiaTbHi, 0);
    cia_write(cia, kCiaCrb, kCiaCrStart | kCiaCrbCountTa);
    start_timer_a(cia, 9, 0);
    cia_tick(cia, 20);
    EXPECT_EQ(cia_peek(cia, kCiaTbLo), 0) << "two underflows of A counted";
    EXPECT_EQ(cia_peek(cia, kCiaIcr) & kCiaIntTimerB, 0);
    cia_tick(cia, 10);
    EXPECT_EQ(cia_peek(cia, kCiaIcr) & kCiaIntTimerB, kCiaIntTimerB);
}

}  // namespace
