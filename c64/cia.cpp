// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/cia.h"

namespace {

constexpr uint8_t kCrbModeMask = 0x60;
constexpr uint8_t kTodAndSerialValue = 0x00;  // what the unemulated registers read

bool running(const CiaTimer& t) { return t.control & kCiaCrStart; }

bool timer_b_counts_phi2(const CiaTimer& b) { return (b.control & kCrbModeMask) == 0; }
bool timer_b_counts_timer_a(const CiaTimer& b) { return (b.control & kCrbModeMask) == kCiaCrbCountTa; }

// Counts `ticks` down; returns the number of underflows. The counter runs
// latch, latch-1, ..., 0, then reloads: one period is latch + 1 ticks. A
// one-shot timer stops at its first underflow.
uint64_t count_down(CiaTimer& t, uint64_t ticks)
{
    if (!running(t) || ticks == 0) return 0;
    if (ticks <= t.counter) {
        t.counter = uint16_t(t.counter - ticks);
        return 0;
    }
    ticks -= uint64_t(t.counter) + 1;
    t.counter = t.latch;
    if (t.control & kCiaCrOneShot) {
        t.control &= uint8_t(~kCiaCrStart);
        return 1;
    }
    const uint64_t period = uint64_t(t.latch) + 1;
    uint64_t underflows = 1 + ticks / period;
    uint64_t rest = ticks % period;
    t.counter = uint16_t(t.latch - rest);
    return underflows;
}

void write_control(CiaTimer& t, uint8_t value)
{
    if (value & kCiaCrForceLoad) t.counter = t.latch;
    t.control = uint8_t(value & ~kCiaCrForceLoad);
}

// Writing the high byte of a stopped timer loads the counter as well.
void write_latch_high(CiaTimer& t, uint8_t value)
{
    t.latch = uint16_t((t.latch & 0x00FF) | (value << 8));
    if (!running(t)) t.counter = t.latch;
}

uint8_t icr_value(const Cia& cia)
{
    return uint8_t(cia.icr_flags | (cia_irq(cia) ? kCiaIntAny : 0));
}

}  // namespace

void cia_reset(Cia& cia) { cia = Cia{}; }

uint8_t cia_peek(const Cia& cia, uint8_t reg)
{
    switch (reg & 0x0F) {
    case kCiaPra: return cia_pins(cia.a);
    case kCiaPrb: return cia_pins(cia.b);
    case kCiaDdra: return cia.a.ddr;
    case kCiaDdrb: return cia.b.ddr;
    case kCiaTaLo: return uint8_t(cia.timer_a.counter);
    case kCiaTaHi: return uint8_t(cia.timer_a.counter >> 8);
    case kCiaTbLo: return uint8_t(cia.timer_b.counter);
    case kCiaTbHi: return uint8_t(cia.timer_b.counter >> 8);
    case kCiaIcr: return icr_value(cia);
    case kCiaCra: return cia.timer_a.control;
    case kCiaCrb: return cia.timer_b.control;
    default: return kTodAndSerialValue;
    }
}

uint8_t cia_read(Cia& cia, uint8_t reg)
{
    const uint8_t value = cia_peek(cia, reg);
    if ((reg & 0x0F) == kCiaIcr) cia.icr_flags = 0;
    return value;
}

void cia_write(Cia& cia, uint8_t reg, uint8_t value)
{
    switch (reg & 0x0F) {
    case kCiaPra: cia.a.latch = value; break;
    case kCiaPrb: cia.b.latch = value; break;
    case kCiaDdra: cia.a.ddr = value; break;
    case kCiaDdrb: cia.b.ddr = value; break;
    case kCiaTaLo: cia.timer_a.latch = uint16_t((cia.timer_a.latch & 0xFF00) | value); break;
    case kCiaTaHi: write_latch_high(cia.timer_a, value); break;
    case kCiaTbLo: cia.timer_b.latch = uint16_t((cia.timer_b.latch & 0xFF00) | value); break;
    case kCiaTbHi: write_latch_high(cia.timer_b, value); break;
    case kCiaIcr:
        if (value & kCiaIntAny) cia.icr_mask |= uint8_t(value & 0x1F);
        else cia.icr_mask &= uint8_t(~value);
        break;
    case kCiaCra: write_control(cia.timer_a, value); break;
    case kCiaCrb: write_control(cia.timer_b, value); break;
    default: break;
    }
}

void cia_tick(Cia& cia, uint64_t cycles)
{
    const uint64_t a_underflows = count_down(cia.timer_a, cycles);
    if (a_underflows) cia.icr_flags |= kCiaIntTimerA;
    uint64_t b_ticks = 0;
    if (timer_b_counts_phi2(cia.timer_b)) b_ticks = cycles;
    else if (timer_b_counts_timer_a(cia.timer_b)) b_ticks = a_underflows;
    if (count_down(cia.timer_b, b_ticks)) cia.icr_flags |= kCiaIntTimerB;
}

bool cia_irq(const Cia& cia) { return (cia.icr_flags & cia.icr_mask & 0x1F) != 0; }

uint64_t cia_cycles_to_next_event(const Cia& cia)
{
    uint64_t next = UINT64_MAX;
    if (running(cia.timer_a)) next = uint64_t(cia.timer_a.counter) + 1;
    if (running(cia.timer_b) && timer_b_counts_phi2(cia.timer_b)) {
        const uint64_t b = uint64_t(cia.timer_b.counter) + 1;
        if (b < next) next = b;
    }
    return next;
}
