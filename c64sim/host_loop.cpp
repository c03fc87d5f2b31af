// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/host_loop.h"

#include <algorithm>

#include "c64/board_io.h"
#include "c64/timing.h"
#include "cable/cable.h"

namespace {

// Reads of an unchanged port A in a row after which a program is taken to
// be waiting for the PC, and the longest sleep on the cable then. The sleep
// counts as the cycles that passed, so the timers, the jiffy clock and the
// emulated time keep step with the wall clock while the program waits; a
// program that counts its loop's rounds instead sees fewer of them than a
// real C64 would (its timeouts stretch), since the rounds are not run.
constexpr uint32_t kWaitingReads = 200;
constexpr int kLongestWaitMs = 20;
constexpr uint8_t kCableLinesMask = 0x1F;
// The machine's time goes on the cable this often (and with every status
// write), so that a hold of the PC's ends within this much of its end.
constexpr uint64_t kClockCycles = 64;
// A write of the PC's counts as taken in after a millisecond of the C64's
// time, as the PC's pause on a real cable gives it.
constexpr uint64_t kTakenCycles = kPalCpuHz / 1000;

// At the real clock the machine runs its cycles in slices, ahead of the wall
// clock within each; a program that looks for the PC's answer would so find
// it a slice late, where a real port shows it within a microsecond. So while
// the PC is in an exchange (it wrote within this many of the C64's cycles)
// a reading that found the cable unchanged waits for the wall clock to catch
// up with the machine, or for the PC to write, whichever comes first.
constexpr uint64_t kExchangeCycles = kPalCpuHz / 1000;
// Shorter waits are not worth their cost.
constexpr int64_t kLeastWaitNs = 2000;

static_assert(kLongestGlitchCycles * 1000000 < uint64_t(kCableHoldFarUs - 1) * kPalCpuHz,
              "a hold on the cable must outlast the longest glitch");

uint32_t clock_us(uint64_t cycles)
{
    return uint32_t(cycles * 1000000 / kPalCpuHz);
}

void publish_clock(Host& h)
{
    const uint64_t now = h.machine ? h.machine->cpu.cycles : 0;
    cable_far_clock(h.cable, clock_us(now));
    h.next_clock_cycle = now + kClockCycles;
}

// A flip of the C64's port B lines 0-4 as the status register shows it:
// lines 0-3 are status bits 3-6, line 4 is bit 7.
uint8_t status_flip(uint8_t line_flip)
{
    return uint8_t(((line_flip & 0x0F) << 3) | ((line_flip & 0x10) ? 0x80 : 0));
}

uint32_t read_lines(void* context)
{
    Host& h = *static_cast<Host*>(context);
    h.cable_seen = cable_far_data(h.cable);
    if (h.cable_seen != h.taking) {
        h.pc_seen_at = h.machine ? h.machine->cpu.cycles : 0;
        h.taking = h.cable_seen;
        h.taken = false;
        h.taken_at = (h.machine ? h.machine->cpu.cycles : 0) + kTakenCycles;
    }
    return h.cable_seen ^ (h.glitcher.to_c64_flip & kCableLinesMask);
}

void put_status(Host& h)
{
    const uint8_t status = uint8_t(h.status ^ status_flip(h.glitcher.to_pc_flip));
    if (status == h.status_written) return;
    h.status_written = status;
    publish_clock(h);
    cable_far_write(h.cable, status);
}

void write_status(void* context, uint8_t status)
{
    Host& h = *static_cast<Host*>(context);
    h.status = status;
    put_status(h);
}

void log_glitch(Host& h)
{
    const Glitcher& g = h.glitcher;
    if (!g.active) {
        event_log_line(h.log, "glitch over");
        return;
    }
    const bool to_c64 = g.to_c64_flip != 0;
    const uint8_t flip = to_c64 ? g.to_c64_flip : g.to_pc_flip;
    int line = 0;
    while (!(flip & (1 << line))) line++;
    event_log_line(h.log, "glitch %s line %d for %llu cycles", to_c64 ? "pc>c64" : "c64>pc", line,
                   (unsigned long long)(g.end - h.machine->cpu.cycles));
}

void advance_glitches(Host& h)
{
    Machine& m = *h.machine;
    const bool changed = glitcher_advance(h.glitcher, m.cpu.cycles);
    h.glitch_due = glitcher_next_event(h.glitcher);
    if (!changed) return;
    log_glitch(h);
    put_status(h);
}

// A program that keeps reading an unchanged port A waits for the PC: sleep
// on the cable until the PC writes, at most until the next timer or glitch
// event, and count the time that passed as cycles.
void wait_on_cable(Host& h)
{
    Machine& m = *h.machine;
    machine_bring_chips_up(m);
    uint64_t limit = cia_cycles_to_next_event(m.cia1);
    if (m.roms) {
        limit = std::min(limit, cia_cycles_to_next_event(m.cia2));
        limit = std::min(limit, board_cycles_to_raster_compare(m));
    }
    const uint64_t glitch = glitcher_next_event(h.glitcher);
    if (glitch != UINT64_MAX) {
        const uint64_t until = glitch > m.cpu.cycles ? glitch - m.cpu.cycles : 0;
        if (until < limit) limit = until;
    }
    const uint64_t longest = cycles_of_us(uint64_t(kLongestWaitMs) * 1000);
    if (limit > longest) limit = longest;
    const uint64_t hz = m.options.cpu_hz;
    const int timeout_ms = int(limit * 1000 / hz);
    if (timeout_ms < 1) return;
    const int64_t before = monotonic_ns();
    h.taken = true;  // the wait takes in what it waits on
    // Nothing of the machine's own (a glitch's start or end included) is due
    // before the sleep's end: its lines are settled until then.
    cable_far_clock(h.cable, clock_us(m.cpu.cycles + limit));
    cable_far_wait(h.cable, h.cable_seen, timeout_ms);
    uint64_t passed = uint64_t(monotonic_ns() - before) * hz / 1000000000ULL;
    if (passed > limit) passed = limit;
    m.waited_cycles += passed;
    m.unchanged_reads = 0;
    machine_add_cycles(m, passed);
    publish_clock(h);
}

// At the real clock, after a reading of the cable: a reading that found it
// unchanged while the PC is in an exchange waits while the machine is ahead
// of the wall clock (see kExchangeCycles).
void keep_pace_with_pc(Host& h)
{
    Machine& m = *h.machine;
    if (m.unchanged_reads == h.unchanged_reads_seen) return;
    h.unchanged_reads_seen = m.unchanged_reads;
    if (m.unchanged_reads == 0 || m.cpu.cycles - h.pc_seen_at > kExchangeCycles) return;
    const int64_t due = real_clock_due_ns(h.clock, m.cpu.cycles);
    if (due - monotonic_ns() < kLeastWaitNs) return;
    cable_far_wait_until(h.cable, h.cable_seen, due);
}

// The machine's time and what it has taken in, onto the cable.
void publish_time(Host& h)
{
    const uint64_t now = h.machine->cpu.cycles;
    if (!h.taken && now >= h.taken_at) {
        h.taken = true;
        cable_far_taken(h.cable, h.taking);
    }
    if (now >= h.next_clock_cycle) publish_clock(h);
}

// Runs the machines on the board whose next moment the machine has
// reached (board_due and board_run_due), looking at the board's moments
// only when its next one changed.
inline void run_board_due(Host& h, Machine& m)
{
    Board& b = *m.board;
    if (b.next != h.board_next_seen) {
        h.board_next_seen = b.next;
        h.board_due_cycle = b.next == kBoardNever ? UINT64_MAX : board_cycle_at(b, m.board_place, b.next);
    }
    if (m.cpu.cycles >= h.board_due_cycle) board_run_due(b, board_reached(b, m.board_place));
}

}  // namespace

void host_init(Host& h, CableRegisters* cable, EventLog* log, const MachineOptions& options)
{
    h.machine = nullptr;
    h.cable = cable;
    h.log = log;
    h.real_speed = options.real_speed;
    glitcher_init(h.glitcher, options.glitches, options.seed, 0, options.glitch_gap_seconds);
    h.glitch_due = glitcher_next_event(h.glitcher);
    h.board_next_seen = kBoardNever;
    h.board_due_cycle = UINT64_MAX;
    h.cable_seen = cable ? cable_far_data(cable) : 0;
    h.status = 0;
    h.status_written = -1;
    h.taking = h.cable_seen;
    h.taken = true;
    h.next_clock_cycle = 0;
    h.pc_seen_at = 0;
    h.unchanged_reads_seen = 0;
    if (cable)
        cable_far_flags(cable, kCableFarKeepsTime | (options.real_speed ? kCableFarRealClock : 0) |
                                   (options.glitches ? 0 : kCableFarGlitchFree));
}

CableLines host_cable_lines(Host& h)
{
    CableLines lines;
    if (!h.cable) return lines;
    lines.read = read_lines;
    lines.write = write_status;
    lines.context = &h;
    return lines;
}

void host_attach(Host& h, Machine& m)
{
    h.machine = &m;
    real_clock_start(h.clock, h.real_speed, m.cpu.cycles, m.options.cpu_hz);
}

bool host_step(Host& h)
{
    Machine& m = *h.machine;
    if (!machine_step(m)) return false;
    if (m.board) run_board_due(h, m);
    if (m.cpu.cycles >= h.glitch_due) advance_glitches(h);
    if (h.cable) publish_time(h);
    if (h.cable && !h.real_speed && m.unchanged_reads >= kWaitingReads) wait_on_cable(h);
    if (h.real_speed) {
        if (h.cable) keep_pace_with_pc(h);
        real_clock_pace(h.clock, m.cpu.cycles);
    }
    return m.state == MachineState::running;
}

bool host_run_cycles(Host& h, uint64_t cycles)
{
    const uint64_t end = h.machine->cpu.cycles + cycles;
    while (h.machine->cpu.cycles < end)
        if (!host_step(h)) return false;
    return true;
}

void host_run(Host& h, const std::atomic<bool>& stop, std::atomic<bool>* nmi_request)
{
    while (!stop.load(std::memory_order_relaxed)) {
        if (nmi_request && nmi_request->load(std::memory_order_relaxed)) {
            nmi_request->store(false);
            event_log_line(h.log, "nmi");
            machine_nmi(*h.machine);
        }
        if (!host_step(h)) return;
    }
}
