#include "c64sim/wire.h"

#include "cable/cable.h"

namespace {

constexpr uint8_t kToggle = 0x10;      // bit 4 of a five-bit line value
constexpr uint8_t kEchoFlip = 0x0F;
constexpr int kSweepValues = 32;
constexpr uint8_t kSweepConfirm = 26;
constexpr uint8_t kConfirmAnswer = 0x1F;
constexpr uint8_t kTurnFromC64 = 0x08;  // the PC's first step before it receives
constexpr uint8_t kTurnToC64 = 0x1F;    // the PC's step before it sends
constexpr int kWaitSliceMs = 20;

bool toggle(uint8_t lines) { return lines & kToggle; }

void put_status(Wire& w, uint8_t value5)
{
    if (fault_flip_status_bits(w.dice)) w.low_bits = uint8_t((w.low_bits + 1 + (w.dice->rng() % 7)) & 7);
    w.status = uint8_t((value5 << 3) | w.low_bits);
    cable_far_write(w.cable, w.status);
}

// Changes bits 0-2 alone: the PC's wait for a change ends on a reading whose
// five lines are still the old ones.
void put_status_bits_only(Wire& w)
{
    w.low_bits = uint8_t((w.low_bits + 1) & 7);
    w.status = uint8_t((w.status & 0xF8) | w.low_bits);
    cable_far_write(w.cable, w.status);
}

// Waits for the PC's next write of any value.
WireResult next_write(Wire& w)
{
    for (;;) {
        if (w.stop && w.stop->load()) return WireResult::stopped;
        uint32_t now = cable_far_wait(w.cable, w.data, kWaitSliceMs);
        if (now != w.data) {
            w.missed = (data_writes(now) - data_writes(w.data) - 1) & 0xFFFFFF;
            w.data = now;
            w.lines = data_lines(now);
            return WireResult::ok;
        }
    }
}

// Waits until the five lines show a value other than the last one seen.
WireResult next_lines(Wire& w)
{
    const uint8_t before = w.lines;
    for (;;) {
        WireResult r = next_write(w);
        if (r != WireResult::ok) return r;
        if (w.lines != before) return WireResult::ok;
    }
}

WireResult expect_lines(Wire& w, uint8_t expected)
{
    WireResult r = next_lines(w);
    if (r != WireResult::ok) return r;
    return w.lines == expected ? WireResult::ok : WireResult::violation;
}

// The PC turns from receiving to sending: it waits for our toggle at 1,
// writes 0x1F, then waits for status bit 6 at 0.
WireResult turn_to_receive(Wire& w)
{
    put_status(w, 0x1F);
    WireResult r = expect_lines(w, kTurnToC64);
    if (r != WireResult::ok) return r;
    put_status(w, 0x17);
    w.pc_sends = true;
    return WireResult::ok;
}

// The PC turns from sending to receiving: 0x08, our toggle to 0, then 0x00.
WireResult turn_to_send(Wire& w)
{
    WireResult r = expect_lines(w, kTurnFromC64);
    if (r != WireResult::ok) return r;
    put_status(w, kTurnFromC64 ^ kEchoFlip);
    r = expect_lines(w, 0x00);
    if (r != WireResult::ok) return r;
    w.pc_sends = false;
    return WireResult::ok;
}

// The first nibble of a command: the PC's toggle falls from 1 to 0. Between
// operations the lines may change while the toggle stays 1 (0x1F, 26, 0xFF).
// The PC leaves all lines high after an operation and may send the next
// command right after; a write we did not see stands for that 0xFF.
WireResult wait_command_nibble(Wire& w)
{
    for (;;) {
        const bool was_high = toggle(w.lines);
        WireResult r = next_lines(w);
        if (r != WireResult::ok) return r;
        if (toggle(w.lines)) continue;
        return was_high || w.missed > 0 ? WireResult::ok : WireResult::violation;
    }
}

// Answers a nibble on purpose wrongly: a value the PC will see as a change
// that is not the right echo.
void put_wrong_echo(Wire& w, uint8_t right)
{
    uint8_t wrong = uint8_t(right ^ 0x01);
    if (uint8_t((wrong << 3) | w.low_bits) == w.status) wrong = uint8_t(right ^ 0x02);
    put_status(w, wrong);
}

WireResult inject(Wire& w, BlockFaultKind kind, uint8_t right_echo)
{
    if (kind == BlockFaultKind::line) {
        sim_log_line(w.log, "fault line");
        put_wrong_echo(w, right_echo);
    } else {
        sim_log_line(w.log, "fault status-bits");
        put_status_bits_only(w);
    }
    return WireResult::faulted;
}

bool fault_here(const BlockFault& f, int byte, int nibble)
{
    return (f.kind == BlockFaultKind::line || f.kind == BlockFaultKind::status_bits) && f.byte == byte &&
           f.nibble == nibble;
}

WireResult receive_byte(Wire& w, uint8_t& c, const BlockFault& fault, int index)
{
    WireResult r = WireResult::ok;
    if (!w.pc_sends) r = turn_to_receive(w);
    if (r != WireResult::ok) return r;
    if (w.idle) {
        r = wait_command_nibble(w);
        if (r != WireResult::ok) return r;
        w.idle = false;
    } else {
        r = next_lines(w);
        if (r != WireResult::ok) return r;
        if (toggle(w.lines)) return WireResult::violation;
    }
    const uint8_t high = w.lines;
    if (fault_here(fault, index, 0)) return inject(w, fault.kind, high ^ kEchoFlip);
    put_status(w, high ^ kEchoFlip);

    r = next_lines(w);
    if (r != WireResult::ok) return r;
    if (!toggle(w.lines)) return WireResult::violation;
    const uint8_t low = w.lines;
    if (fault_here(fault, index, 1)) return inject(w, fault.kind, low ^ kEchoFlip);
    put_status(w, low ^ kEchoFlip);
    c = uint8_t((high << 4) | (low & 0x0F));
    return WireResult::ok;
}

WireResult send_byte(Wire& w, uint8_t c, const BlockFault& fault, int index)
{
    WireResult r = WireResult::ok;
    if (w.pc_sends) r = turn_to_send(w);
    if (r != WireResult::ok) return r;
    const uint8_t first = uint8_t(kToggle | (c >> 4));
    put_status(w, first);
    r = expect_lines(w, first ^ kEchoFlip);
    if (r != WireResult::ok) return r;

    const uint8_t second = uint8_t(c & 0x0F);
    if (fault_here(fault, index, 1)) {
        if (fault.kind == BlockFaultKind::status_bits) return inject(w, fault.kind, 0);
        // A new nibble with the toggle still at 1: the PC sees a line error.
        sim_log_line(w.log, "fault line");
        uint8_t stale = uint8_t(second == (first & 0x0F) ? second ^ 0x01 : second);
        put_status(w, uint8_t(kToggle | stale));
        return WireResult::faulted;
    }
    put_status(w, second);
    return expect_lines(w, second ^ kEchoFlip);
}

// Tracks the PC's sweep: the values 0..31 in order, then 26.
struct SweepTracker {
    int expected = 0;
    bool complete = false;
};

// Feeds one value; true when it is the 26 that confirms a complete sweep.
bool sweep_confirmed(SweepTracker& t, uint8_t value)
{
    if (t.complete && value == kSweepConfirm) return true;
    t.complete = false;
    if (value == t.expected) {
        if (++t.expected == kSweepValues) {
            t.complete = true;
            t.expected = 0;
        }
    } else {
        t.expected = value == 0 ? 1 : 0;
    }
    return false;
}

WireResult resync(Wire& w, WireResult why)
{
    if (why == WireResult::stopped) return why;
    return wire_sync(w, why != WireResult::faulted);
}

}  // namespace

void wire_attach(Wire& w, CableRegisters* cable, const std::atomic<bool>* stop)
{
    w.cable = cable;
    w.stop = stop;
    w.data = cable_far_data(cable);
    w.lines = data_lines(w.data);
    w.status = uint8_t(cable->status.load());
}

WireResult wire_sync(Wire& w, bool answer_current)
{
    SweepTracker tracker;
    if (answer_current) {
        put_status(w, w.lines ^ kEchoFlip);
        sweep_confirmed(tracker, w.lines);
    }
    for (;;) {
        WireResult r = next_write(w);
        if (r != WireResult::ok) return r;
        if (sweep_confirmed(tracker, w.lines) && !(w.dice && w.dice->config.no_final)) {
            put_status(w, kConfirmAnswer);
            w.pc_sends = true;
            sim_log_line(w.log, "sync");
            return WireResult::ok;
        }
        put_status(w, w.lines ^ kEchoFlip);
    }
}

WireResult wire_receive_block(Wire& w, uint8_t* buf, int n)
{
    for (;;) {
        const BlockFault fault = fault_for_block(w.dice, false, n);
        uint8_t sum = 0, check = 0;
        WireResult r = WireResult::ok;
        for (int i = 0; i < n && r == WireResult::ok; i++) {
            r = receive_byte(w, buf[i], fault, i);
            sum = uint8_t(sum + buf[i]);
        }
        if (r == WireResult::ok) r = receive_byte(w, check, fault, n);
        if (r == WireResult::ok) {
            uint8_t reply = check == sum ? 0x00 : 0xFF;
            if (fault.kind == BlockFaultKind::reject && reply == 0x00) {
                sim_log_line(w.log, "fault reject");
                reply = 0x01;
            }
            r = send_byte(w, reply, BlockFault{}, 0);
            if (r == WireResult::ok) {
                sim_log_block(w.log, true, buf, n, reply == 0x00);
                if (reply == 0x00) return WireResult::ok;
                r = WireResult::violation;  // the PC synchronises next
            }
        }
        r = resync(w, r);
        if (r == WireResult::stopped) return r;
    }
}

WireResult wire_send_block(Wire& w, const uint8_t* buf, int n)
{
    for (;;) {
        const BlockFault fault = fault_for_block(w.dice, true, n);
        uint8_t sum = 0;
        WireResult r = WireResult::ok;
        for (int i = 0; i < n && r == WireResult::ok; i++) {
            r = send_byte(w, buf[i], fault, i);
            sum = uint8_t(sum + buf[i]);
        }
        if (r == WireResult::ok) {
            uint8_t check = sum;
            if (fault.kind == BlockFaultKind::checksum) {
                sim_log_line(w.log, "fault checksum");
                check = uint8_t(sum ^ 0x5A);
            }
            r = send_byte(w, check, fault, n);
        }
        uint8_t reply = 0xFF;
        if (r == WireResult::ok) r = receive_byte(w, reply, BlockFault{}, 0);
        if (r == WireResult::ok) {
            sim_log_block(w.log, false, buf, n, reply == 0x00);
            if (reply == 0x00) return WireResult::ok;
            r = WireResult::violation;  // the PC synchronises next
        }
        r = resync(w, r);
        if (r == WireResult::stopped) return r;
    }
}

void wire_end_operation(Wire& w)
{
    w.idle = true;
    w.pc_sends = true;
}
