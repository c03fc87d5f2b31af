// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/via.h"

namespace {

constexpr uint8_t kAcrT1FreeRunning = 0x40;
constexpr uint8_t kPcrCa1Rising = 0x01;

bool t1_free_running(const Via& via)
{
    return (via.acr & kAcrT1FreeRunning) != 0;
}

// The first underflow of a timer: it reads $FFFF one cycle after it read 0.
uint64_t first_underflow(const ViaTimer& timer)
{
    return timer.start + timer.value + 1;
}

// A free-running timer 1 reloads the latch the cycle after its underflow;
// moves its start to the latest reload at or before `cycle`.
void follow_reloads(Via& via, uint64_t cycle)
{
    ViaTimer& t = via.t1;
    const uint64_t first_reload = first_underflow(t) + 1;
    if (cycle < first_reload) return;
    const uint64_t period = uint64_t(via.t1_latch) + 2;
    t.start = first_reload + (cycle - first_reload) / period * period;
    t.value = via.t1_latch;
}

// Timer 1's first underflow after cycle `after`.
uint64_t next_t1_underflow(const Via& via, uint64_t after)
{
    uint64_t at = first_underflow(via.t1);
    if (t1_free_running(via))
        while (at <= after) at += uint64_t(via.t1_latch) + 2;
    return at;
}

void set_latch_high(Via& via, uint8_t value)
{
    via.t1_latch = uint16_t((via.t1_latch & 0x00FF) | value << 8);
}

void start_timer(ViaTimer& timer, uint16_t value, uint64_t write_cycle)
{
    // Loaded during the write cycle, counting from the next one.
    timer.start = write_cycle + 1;
    timer.value = value;
    timer.armed = true;
}

uint8_t read_port(uint8_t out, uint8_t ddr, uint8_t pins)
{
    return uint8_t((out & ddr) | (pins & ~ddr));
}

}  // namespace

void via_reset(Via& via, uint64_t now)
{
    via_run_to(via, now);
    via.ora = via.orb = via.ddra = via.ddrb = 0;
    via.sr = via.acr = via.pcr = via.ifr = via.ier = 0;
    via.t1.armed = via.t2.armed = false;
}

uint16_t via_timer_count(const Via& via, const ViaTimer& timer, bool free_running, uint64_t cycle)
{
    if (cycle < timer.start) return timer.value;
    const uint64_t elapsed = cycle - timer.start;
    if (!free_running || elapsed <= uint64_t(timer.value) + 1) return uint16_t(timer.value - elapsed);
    const uint64_t period = uint64_t(via.t1_latch) + 2;
    const uint64_t into_period = (elapsed - (uint64_t(timer.value) + 2)) % period;
    return uint16_t(via.t1_latch - into_period);
}

void via_run_to(Via& via, uint64_t cycle)
{
    if (cycle <= via.now) return;
    const uint64_t before = via.now;
    via.now = cycle;
    if (via.t1.armed && next_t1_underflow(via, before) <= cycle) {
        via.ifr |= kViaIrqT1;
        if (!t1_free_running(via)) via.t1.armed = false;
    }
    if (t1_free_running(via)) follow_reloads(via, cycle);
    if (via.t2.armed && first_underflow(via.t2) <= cycle) {
        via.ifr |= kViaIrqT2;
        via.t2.armed = false;
    }
}

bool via_irq(const Via& via)
{
    return (via.ifr & via.ier & 0x7F) != 0;
}

uint64_t via_next_event(const Via& via)
{
    uint64_t next = kViaNever;
    if (via.t1.armed) next = next_t1_underflow(via, via.now);
    if (via.t2.armed && first_underflow(via.t2) < next) next = first_underflow(via.t2);
    return next;
}

uint8_t via_port_a_out(const Via& via)
{
    return uint8_t((via.ora & via.ddra) | ~via.ddra);
}

uint8_t via_port_b_out(const Via& via)
{
    return uint8_t((via.orb & via.ddrb) | ~via.ddrb);
}

uint8_t via_read(Via& via, uint8_t reg, uint64_t cycle)
{
    via_run_to(via, cycle);
    switch (reg & 0x0F) {
    case kViaOrb:
        via.ifr &= uint8_t(~(kViaIrqCb1 | kViaIrqCb2));
        return read_port(via.orb, via.ddrb, via.pins_b);
    case kViaOra:
        via.ifr &= uint8_t(~(kViaIrqCa1 | kViaIrqCa2));
        return read_port(via.ora, via.ddra, via.pins_a);
    case kViaOraNoHandshake: return read_port(via.ora, via.ddra, via.pins_a);
    case kViaDdrb: return via.ddrb;
    case kViaDdra: return via.ddra;
    case kViaT1cL:
        via.ifr &= uint8_t(~kViaIrqT1);
        return uint8_t(via_timer_count(via, via.t1, t1_free_running(via), cycle));
    case kViaT1cH: return uint8_t(via_timer_count(via, via.t1, t1_free_running(via), cycle) >> 8);
    case kViaT1lL: return uint8_t(via.t1_latch);
    case kViaT1lH: return uint8_t(via.t1_latch >> 8);
    case kViaT2cL:
        via.ifr &= uint8_t(~kViaIrqT2);
        return uint8_t(via_timer_count(via, via.t2, false, cycle));
    case kViaT2cH: return uint8_t(via_timer_count(via, via.t2, false, cycle) >> 8);
    case kViaSr: return via.sr;
    case kViaAcr: return via.acr;
    case kViaPcr: return via.pcr;
    case kViaIfr: return uint8_t(via.ifr | (via_irq(via) ? kViaIrqAny : 0));
    default: return uint8_t(via.ier | 0x80);  // kViaIer
    }
}

void via_write(Via& via, uint8_t reg, uint8_t value, uint64_t cycle)
{
    via_run_to(via, cycle);
    switch (reg & 0x0F) {
    case kViaOrb:
        via.orb = value;
        via.ifr &= uint8_t(~(kViaIrqCb1 | kViaIrqCb2));
        break;
    case kViaOra:
        via.ora = value;
        via.ifr &= uint8_t(~(kViaIrqCa1 | kViaIrqCa2));
        break;
    case kViaOraNoHandshake: via.ora = value; break;
    case kViaDdrb: via.ddrb = value; break;
    case kViaDdra: via.ddra = value; break;
    case kViaT1cL:
    case kViaT1lL: via.t1_latch = uint16_t((via.t1_latch & 0xFF00) | value); break;
    case kViaT1cH:
        set_latch_high(via, value);
        via.ifr &= uint8_t(~kViaIrqT1);
        start_timer(via.t1, via.t1_latch, cycle);
        break;
    case kViaT1lH:
        set_latch_high(via, value);
        via.ifr &= uint8_t(~kViaIrqT1);
        break;
    case kViaT2cL: via.t2_latch_low = value; break;
    case kViaT2cH:
        via.ifr &= uint8_t(~kViaIrqT2);
        start_timer(via.t2, uint16_t(value << 8 | via.t2_latch_low), cycle);
        break;
    case kViaSr: via.sr = value; break;
    case kViaAcr:
        // Timer 1 keeps counting from where it stands across a mode change.
        if (t1_free_running(via) != ((value & kAcrT1FreeRunning) != 0)) {
            via.t1.value = via_timer_count(via, via.t1, t1_free_running(via), cycle);
            via.t1.start = cycle;
        }
        via.acr = value;
        break;
    case kViaPcr: via.pcr = value; break;
    case kViaIfr: via.ifr &= uint8_t(~(value & 0x7F)); break;
    default:  // kViaIer
        if (value & 0x80) via.ier |= uint8_t(value & 0x7F);
        else via.ier &= uint8_t(~(value & 0x7F));
        break;
    }
}

void via_set_ca1(Via& via, bool level, uint64_t cycle)
{
    via_run_to(via, cycle);
    if (level == via.ca1) return;
    via.ca1 = level;
    const bool rising_selected = (via.pcr & kPcrCa1Rising) != 0;
    if (level == rising_selected) via.ifr |= kViaIrqCa1;
}
