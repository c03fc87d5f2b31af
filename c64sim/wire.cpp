// SPDX-License-Identifier: GPL-3.0-or-later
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
constexpr uint8_t kAllLines = 0x1F;     // the PC's 0xFF between operations, as the five lines show it
constexpr int kWaitSliceMs = 20;
// Lines that stand still this long in echo mode, with no sweep under way,
// get a nudge (a sweep writes a value every millisecond); a few at most, so
// that a PC that does not come back meets a quiet C64 and says so.
constexpr int kNudgeQuietMs = 30;
constexpr int kMostNudges = 4;

bool toggle(uint8_t lines) { return lines & kToggle; }

// Whether the lines show the first nibble of a command byte (toggle at 0).
bool starts_command(uint8_t lines)
{
    for (uint8_t command : {kCommandBackup, kCommandRestore, kCommandDirectory, kCommandRetries})
        if (lines == (command >> 4)) return true;
    return false;
}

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
// writes 0x1F, then waits for status bit 6 at 0. A PC that wants to
// receive as we do starts its turn (0x08), or, already turned, takes our
// 0x1F for a first nibble and echoes it (0x10).
WireResult turn_to_receive(Wire& w)
{
    put_status(w, 0x1F);
    WireResult r = next_lines(w);
    if (r != WireResult::ok) return r;
    if (w.lines == kTurnFromC64 || w.lines == (0x1F ^ kEchoFlip)) return WireResult::turned;
    if (w.lines != kTurnToC64) return WireResult::violation;
    put_status(w, 0x17);
    w.pc_sends = true;
    return WireResult::ok;
}

// The PC turns from sending to receiving: 0x08, our toggle to 0, then 0x00.
// A PC that sends a byte instead (a nibble with the toggle at 0 other than
// 0x08, or 0x08 followed by a second nibble) gives pc_sends, with what was
// seen of that byte kept for receive_byte.
WireResult turn_to_send(Wire& w)
{
    // The PC's next command has begun already (expect_reply_echo).
    if (w.resume == Wire::Resume::high_on_lines) return WireResult::pc_sends;
    WireResult r = next_lines(w);
    if (r != WireResult::ok) return r;
    if (toggle(w.lines)) return WireResult::violation;
    if (w.lines != kTurnFromC64) {
        w.resume = Wire::Resume::high_on_lines;
        return WireResult::pc_sends;
    }
    put_status(w, kTurnFromC64 ^ kEchoFlip);  // also the echo of a nibble 0x08
    r = next_lines(w);
    if (r != WireResult::ok) return r;
    if (w.lines == 0x00) {
        w.pc_sends = false;
        return WireResult::ok;
    }
    if (!toggle(w.lines)) return WireResult::violation;
    w.resume = Wire::Resume::low_on_lines;
    return WireResult::pc_sends;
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
    const Wire::Resume resume = w.resume;
    w.resume = Wire::Resume::none;
    if (resume == Wire::Resume::none) {
        if (!w.pc_sends) r = turn_to_receive(w);
        if (r != WireResult::ok) return r;
        if (w.idle) {
            r = wait_command_nibble(w);
            if (r != WireResult::ok) return r;
        } else {
            r = next_lines(w);
            if (r != WireResult::ok) return r;
            if (toggle(w.lines)) return WireResult::violation;
        }
    }
    w.idle = false;
    uint8_t high = kTurnFromC64;  // a resumed low nibble follows an answered 0x08
    if (resume != Wire::Resume::low_on_lines) {
        high = w.lines;
        if (fault_here(fault, index, 0)) return inject(w, fault.kind, high ^ kEchoFlip);
        put_status(w, high ^ kEchoFlip);
        r = next_lines(w);
        if (r != WireResult::ok) return r;
    }
    if (!toggle(w.lines)) {
        if (high == kTurnFromC64 && w.lines == 0x00) {
            w.pc_sends = false;
            return WireResult::turned;
        }
        return WireResult::violation;
    }
    const uint8_t low = w.lines;
    if (fault_here(fault, index, 1)) return inject(w, fault.kind, low ^ kEchoFlip);
    put_status(w, low ^ kEchoFlip);
    c = uint8_t((high << 4) | (low & 0x0F));
    return WireResult::ok;
}

// The PC's echo of the last nibble of our reply to its block. Where that
// block ends an operation the PC sets all its lines high (0xFF) a
// millisecond later, and a far end that was off its core meanwhile finds
// only that: the lines read as before the echo (the echo of the reply's
// first nibble has all lines high too), with one write of the PC unseen.
// That write was the echo: the PC writes nothing else between our nibble and
// its 0xFF, and a PC that saw a wrong nibble sweeps from 0 instead. Off the
// core for longer, the far end finds the next operation's command begun as
// well: two writes unseen (the echo and the 0xFF) and the first nibble of a
// command on the lines, which receive_byte then takes up. A sweep two
// writes on shows 2, no command's first nibble.
WireResult expect_reply_echo(Wire& w, uint8_t expected)
{
    const uint8_t before = w.lines;
    for (;;) {
        WireResult r = next_write(w);
        if (r != WireResult::ok) return r;
        if (w.lines == expected) return WireResult::ok;
        if (w.missed == 1 && w.lines == kAllLines) return WireResult::ok;
        if (w.missed == 2 && starts_command(w.lines)) {
            w.resume = Wire::Resume::high_on_lines;
            w.pc_sends = true;
            return WireResult::ok;
        }
        if (w.lines != before) return WireResult::violation;
    }
}

WireResult send_byte(Wire& w, uint8_t c, const BlockFault& fault, int index, bool reply = false)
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
    return reply ? expect_reply_echo(w, second ^ kEchoFlip) : expect_lines(w, second ^ kEchoFlip);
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

// Whether `value` starts or goes on with a sweep (or confirms one).
bool fits_sweep(const SweepTracker& t, uint8_t value)
{
    return value == 0 || value == t.expected || (t.complete && value == kSweepConfirm);
}

// The echo mode's answer to the lines: the echo, except, while a block is in
// hand, for a value with the toggle at 1 that no sweep explains. That is a
// PC still in an exchange we left; a wrong nibble with the toggle at 1 makes
// its byte fail at once, whether it sends (a wrong echo) or receives (no
// toggle change).
void echo_mode_put(Wire& w, bool in_sweep, bool block_in_hand)
{
    if (!block_in_hand || in_sweep || !toggle(w.lines)) {
        put_status(w, w.lines ^ kEchoFlip);
        return;
    }
    uint8_t wrong = uint8_t(w.lines ^ kEchoFlip ^ 0x01);
    if (wrong == (w.status >> 3)) wrong ^= 0x03;
    put_status(w, wrong);
}

void echo_mode_answer(Wire& w, SweepTracker& tracker, bool block_in_hand)
{
    const bool in_sweep = fits_sweep(tracker, w.lines);
    sweep_confirmed(tracker, w.lines);
    echo_mode_put(w, in_sweep, block_in_hand);
}

// Lines at rest in echo mode: a PC may wait for our toggle (to turn, or for
// a byte's first nibble) that no echo gives. A value with the toggle at 1
// and status bit 6 low, other than the one shown, lets whatever it waits
// for go on into a line error.
void nudge(Wire& w)
{
    const uint8_t value = (w.status >> 3) == 0x11 ? 0x12 : 0x11;
    put_status(w, value);
}

// Like next_write, but gives `quiet` when the lines stood still for
// kNudgeQuietMs.
WireResult next_write_or_quiet(Wire& w, bool& quiet)
{
    quiet = false;
    if (w.stop && w.stop->load()) return WireResult::stopped;
    const uint32_t now = cable_far_wait(w.cable, w.data, kNudgeQuietMs);
    if (now == w.data) {
        quiet = true;
        return WireResult::ok;
    }
    w.missed = (data_writes(now) - data_writes(w.data) - 1) & 0xFFFFFF;
    w.data = now;
    w.lines = data_lines(now);
    return WireResult::ok;
}

WireResult resync(Wire& w, WireResult why)
{
    if (why == WireResult::stopped) return why;
    w.resume = Wire::Resume::none;
    // The block in hand is known: a PC that went on past it is nudged back.
    return wire_sync(w, why != WireResult::faulted, true);
}

// Rule 4: answer as in echo mode until the PC synchronises; a command is next.
WireResult lose_place(Wire& w)
{
    sim_log_line(w.log, "lost place");
    w.resume = Wire::Resume::none;
    w.idle = true;
    if (wire_sync(w, true) == WireResult::stopped) return WireResult::stopped;
    return WireResult::lost;
}

constexpr int kLongestBlock = 261;

// Receives the PC's block of n data bytes and its check byte. Gives ok when
// all n + 1 came (the reply is due), or turned when the PC turned to receive
// after `got` bytes. Where one byte is due and a store is given, a first
// byte naming the store's track begins a record (rule 8): n becomes 261.
WireResult receive_bytes(Wire& w, uint8_t* bytes, int& n, int& got, const BlockFault& fault,
                         const TrackStore* store)
{
    WireResult r = WireResult::ok;
    for (got = 0; got <= n; got++) {
        r = receive_byte(w, bytes[got], fault, got);
        if (r != WireResult::ok) return r;
        if (got == 0 && n == 1 && store && bytes[0] == store->track) n = kRecordSize;
    }
    return r;
}

void store_record(TrackStore& store, const uint8_t* record)
{
    const int sector = record[kRecordSector];
    if (record[kRecordTrack] != store.track || sector >= store.sectors) return;
    for (int i = 0; i < kRecordSize; i++) store.records[sector * kRecordSize + i] = record[i];
    if (!store.arrived[sector]) store.arrived_count++;
    store.arrived[sector] = true;
}

// A block whose check byte matched, before our reply goes out: into buf, or
// a record into its slot in the store (a record where a one-byte go-on byte
// was due stands for that byte, 0x00, too).
void deliver(Wire& w, const uint8_t* bytes, int length, uint8_t* buf, int n, TrackStore* store)
{
    if (length == kRecordSize && store) store_record(*store, bytes);
    if (length == n) {
        for (int i = 0; i < n; i++) buf[i] = bytes[i];
    } else {
        sim_log_line(w.log, "record in place of the go-on byte");
        buf[0] = 0x00;
    }
    for (int i = 0; i < length; i++) w.last_received[i] = bytes[i];
    w.last_received_length = length;
}

bool same_as_last_received(const Wire& w, const uint8_t* bytes, int n)
{
    if (n != w.last_received_length) return false;
    for (int i = 0; i < n; i++)
        if (bytes[i] != w.last_received[i]) return false;
    return true;
}

uint8_t sum_of(const uint8_t* bytes, int n)
{
    uint8_t sum = 0;
    for (int i = 0; i < n; i++) sum = uint8_t(sum + bytes[i]);
    return sum;
}

// Sends the reply to a block whose bytes have all come; the PC must then
// turn to receive it. ok when accepted; violation when rejected (the PC
// synchronises next); pc_sends when the PC went on sending.
WireResult send_reply(Wire& w, uint8_t reply, const uint8_t* bytes, int n)
{
    WireResult r = send_byte(w, reply, BlockFault{}, 0, true);
    if (r != WireResult::ok) return r;
    sim_log_block(w.log, true, bytes, n, reply == 0x00);
    return reply == 0x00 ? WireResult::ok : WireResult::violation;
}

// A one-byte block from the PC that began where we were to send or to
// receive something else: its byte is the next command.
WireResult take_as_command(Wire& w, uint8_t command)
{
    sim_log_line(w.log, "new command %02x", command);
    w.has_command = true;
    w.command = command;
    w.idle = false;  // the command is in; its operation's blocks follow
    return WireResult::new_command;
}

// Rules 1 and 7: where we were to send, the PC sends. Receive its block: the
// block we accepted last, sent again, gives ok (ours goes out next); another
// one-byte block is a new operation's command.
WireResult receive_instead(Wire& w)
{
    uint8_t bytes[kLongestBlock + 1];
    int n = w.last_received_length == kRecordSize ? kRecordSize : 1;
    int got = 0;
    WireResult r = receive_bytes(w, bytes, n, got, BlockFault{}, nullptr);
    if (r == WireResult::turned) {
        // A one-byte block where a record could have come again.
        if (got != 2 || n == 1) return lose_place(w);
        n = 1;
    } else if (r != WireResult::ok) {
        return r;
    }
    const uint8_t reply = bytes[n] == sum_of(bytes, n) ? 0x00 : 0xFF;
    r = send_reply(w, reply, bytes, n);
    if (r == WireResult::pc_sends) return lose_place(w);
    if (r != WireResult::ok) return r;
    if (same_as_last_received(w, bytes, n)) {
        sim_log_line(w.log, "block sent again");
        return WireResult::ok;
    }
    if (n != 1) return lose_place(w);
    return take_as_command(w, bytes[0]);
}

}  // namespace

void track_store_start(TrackStore& store, int track)
{
    store.track = track;
    store.sectors = calcsectors(track);
    store.arrived_count = 0;
    for (bool& a : store.arrived) a = false;
}

bool track_store_complete(const TrackStore& store) { return store.arrived_count == store.sectors; }

bool wire_is_command(uint8_t value)
{
    return value == kCommandBackup || value == kCommandRestore || value == kCommandDirectory ||
           value == kCommandRetries;
}

void wire_attach(Wire& w, CableRegisters* cable, const std::atomic<bool>* stop)
{
    w.cable = cable;
    w.stop = stop;
    w.data = cable_far_data(cable);
    w.lines = data_lines(w.data);
    w.status = uint8_t(cable->status.load());
}

WireResult wire_sync(Wire& w, bool answer_current, bool block_in_hand)
{
    SweepTracker tracker;
    w.resume = Wire::Resume::none;
    if (answer_current) echo_mode_answer(w, tracker, block_in_hand);
    int nudges_left = block_in_hand ? kMostNudges : 0;
    for (;;) {
        bool quiet = false;
        WireResult r = next_write_or_quiet(w, quiet);
        if (r != WireResult::ok) return r;
        if (quiet) {
            if (nudges_left > 0 && tracker.expected < 2 && !tracker.complete) {
                nudge(w);
                nudges_left--;
            }
            continue;
        }
        const bool in_sweep = fits_sweep(tracker, w.lines);
        if (sweep_confirmed(tracker, w.lines) && !(w.dice && w.dice->config.no_final)) {
            put_status(w, kConfirmAnswer);
            w.pc_sends = true;
            sim_log_line(w.log, "sync");
            return WireResult::ok;
        }
        echo_mode_put(w, in_sweep, block_in_hand);
    }
}

WireResult wire_receive_block(Wire& w, uint8_t* buf, int n, TrackStore* store)
{
    uint8_t bytes[kLongestBlock + 1];
    if (n < 1 || n > kLongestBlock) return WireResult::stopped;
    // An attempt's block was accepted and delivered, but our reply to it may
    // not have reached the PC.
    bool delivered = false;
    int accepted_value = -1;
    w.replaced_value = -1;
    w.go_on_unseen = false;
    for (;;) {
        const BlockFault fault = fault_for_block(w.dice, false, n);
        int got = 0;
        int length = n;
        WireResult r = receive_bytes(w, bytes, length, got, fault, store);
        if (r == WireResult::turned) {
            if (got == 0 && delivered) {
                // Rule 6: it had our reply and wants what comes next.
                sim_log_line(w.log, "reply had reached the pc");
                return WireResult::ok;
            }
            // The PC's block ended early: `got` bytes with its check byte.
            if (got != 2 || n == 1) return lose_place(w);
            const uint8_t reply = bytes[1] == bytes[0] ? 0x00 : 0xFF;
            r = send_reply(w, reply, bytes, 1);
            if (r == WireResult::ok) return take_as_command(w, bytes[0]);
        } else if (r == WireResult::ok) {
            uint8_t reply = bytes[length] == sum_of(bytes, length) ? 0x00 : 0xFF;
            if (fault.kind == BlockFaultKind::reject && reply == 0x00) {
                sim_log_line(w.log, "fault reject");
                reply = 0x01;
            }
            if (reply == 0x00) {
                if (length != n && !delivered) w.go_on_unseen = true;
                if (n == 1 && length == 1) {
                    // Rule 9.
                    if (delivered && bytes[0] != accepted_value) w.replaced_value = accepted_value;
                    accepted_value = bytes[0];
                }
                deliver(w, bytes, length, buf, n, store);
                delivered = true;
            }
            r = send_reply(w, reply, bytes, length);
            if (r == WireResult::ok) return r;
        }
        // The PC went on where it was to turn for our reply: a line caught
        // in a glitch, or a PC started afresh. Either way synchronise with
        // the block in hand; a new PC's command then comes as a block of
        // its own.
        if (r == WireResult::pc_sends) r = WireResult::violation;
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
        if (r == WireResult::pc_sends) {
            r = receive_instead(w);
            if (r == WireResult::new_command || r == WireResult::lost || r == WireResult::stopped) return r;
            if (r == WireResult::ok) continue;  // its block again: ours goes out afresh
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
        if (r == WireResult::turned) return lose_place(w);
        r = resync(w, r);
        if (r == WireResult::stopped) return r;
    }
}

WireResult wire_receive_answer(Wire& w, uint8_t& value, const uint8_t* answers, int count, TrackStore* store)
{
    uint8_t byte = 0;
    WireResult r = wire_receive_block(w, &byte, 1, store);
    if (r != WireResult::ok) return r;
    bool known = false;
    for (int i = 0; i < count; i++) known = known || answers[i] == byte;
    if (!known && wire_is_command(byte)) return take_as_command(w, byte);
    value = byte;
    return WireResult::ok;
}

bool wire_take_command(Wire& w, uint8_t& command)
{
    if (!w.has_command) return false;
    w.has_command = false;
    command = w.command;
    return true;
}

void wire_end_operation(Wire& w)
{
    w.idle = true;
    w.pc_sends = true;
}
