// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/serial_lines.h"

#include "drive/bus.h"
#include "drive/drive1541.h"
#include "drive/timing.h"

namespace {

// The delays the drive keeps; drive/serial_timing.md gives their sources.
constexpr uint32_t kAtnDecodeUs = 35;
constexpr uint32_t kRxEoiTimeoutUs = 256;
constexpr uint32_t kRxEoiAckUs = 60;
constexpr uint32_t kTxAttentionHoldUs = 80;
constexpr uint32_t kTxNonEoiUs = 40;
constexpr uint32_t kTxBitGapUs = 45;
constexpr uint32_t kTxBitSetupUs = 25;
constexpr uint32_t kTxBitValidUs = 80;
constexpr uint32_t kTxBetweenBytesUs = 100;

// The commands under ATN.
constexpr uint8_t kUnlisten = 0x3F;
constexpr uint8_t kUntalk = 0x5F;
constexpr uint8_t kListen = 0x20;
constexpr uint8_t kTalk = 0x40;
constexpr uint8_t kSecondaryBits = 0x60;
constexpr uint8_t kCommandBits = 0xF0;

bool high(const SerialBus& bus, uint8_t line) { return (serial_bus_levels(bus) & line) != 0; }

void pull(SerialLines& l, SerialBus& bus, uint8_t lines)
{
    l.pulls = uint8_t(lines & (kSerialClock | kSerialData));
    serial_bus_pull(bus, l.party, l.pulls);
}

void set_timer(SerialLines& l, uint32_t us) { l.deadline = l.now + serial_lines_cycles(l, us); }

void go(SerialLines& l, LinePhase phase)
{
    l.phase = phase;
    l.deadline = kNoDeadline;
}

// The DOS's work on a byte beyond the byte's own time on the bus, which
// the lines now take.
uint32_t work_us(const BusReply& reply, int bytes)
{
    const uint32_t on_bus = uint32_t(bytes) * kDriveTiming.serial_byte_us;
    return reply.busy_us > on_bus ? reply.busy_us - on_bus : 0;
}

void hold_busy(SerialLines& l, uint32_t us, LinePhase then)
{
    if (us == 0) {
        go(l, then);
        return;
    }
    l.phase = LinePhase::busy;
    l.after_busy = then;
    set_timer(l, us);
    l.busy_cycles += l.deadline - l.now;
}

// Lets go of the bus until the next ATN.
void release_all(SerialLines& l, SerialBus& bus)
{
    pull(l, bus, 0);
    go(l, LinePhase::idle);
}

void start_receiving(SerialLines& l)
{
    l.bits = 0;
    l.shift = 0;
    l.eoi = false;
    go(l, LinePhase::rx_wait_clock_high);
}

void atn_start(SerialLines& l, SerialBus& bus)
{
    l.atn_mode = true;
    l.listen_active = false;
    l.talk_active = false;
    l.secondary_given = false;
    pull(l, bus, kSerialData);
    start_receiving(l);
}

// The first byte of a TALK: nothing to send lets go of the bus.
void fetch_byte(SerialLines& l, SerialBus& bus)
{
    const BusReply reply = bus_acptr(*l.drive);
    if (reply.status & kStatusTimeoutRead) {
        release_all(l, bus);
        return;
    }
    l.shift = reply.byte;
    l.last_byte = (reply.status & kStatusEoi) != 0;
    l.bits = 0;
    hold_busy(l, work_us(reply, 1), LinePhase::tx_start);
}

void atn_end(SerialLines& l, SerialBus& bus)
{
    l.atn_mode = false;
    if (l.listen_active) {
        if (!l.secondary_given) bus_listen(*l.drive, l.drive->device, kBusData);
        start_receiving(l);
    } else if (l.talk_active) {
        if (!l.secondary_given) bus_talk(*l.drive, l.drive->device, kBusData);
        pull(l, bus, kSerialClock);
        l.phase = LinePhase::tx_attention_hold;
        set_timer(l, kTxAttentionHoldUs);
    } else {
        release_all(l, bus);
        hold_busy(l, l.pending_work_us, LinePhase::idle);
    }
    l.pending_work_us = 0;
}

void atn_command(SerialLines& l, uint8_t byte)
{
    const uint8_t device = l.drive->device;
    if (byte == kUnlisten) {
        // The DOS carries out what it was sent once ATN has gone.
        if (l.drive->bus.role == BusRole::Listening) l.pending_work_us = work_us(bus_unlisten(*l.drive), 1);
        l.listen_active = false;
        go(l, LinePhase::atn_wait);
    } else if (byte == kUntalk) {
        if (l.drive->bus.role == BusRole::Talking) bus_untalk(*l.drive);
        l.talk_active = false;
        go(l, LinePhase::atn_wait);
    } else if (byte == (kTalk | device)) {
        l.talk_active = true;
        l.listen_active = false;
        l.secondary_given = false;
        start_receiving(l);
    } else if (byte == (kListen | device)) {
        l.listen_active = true;
        l.talk_active = false;
        l.secondary_given = false;
        start_receiving(l);
    } else if ((byte & kSecondaryBits) == kSecondaryBits) {
        if (l.listen_active) bus_listen(*l.drive, device, byte);
        if (l.talk_active) bus_talk(*l.drive, device, byte);
        l.secondary_given = true;
        // A close is done at once and more commands may follow; after any
        // other secondary address the drive waits for ATN to go.
        if ((byte & kCommandBits) == kBusClose)
            start_receiving(l);
        else
            go(l, LinePhase::atn_wait);
    } else {
        // The frame acknowledge stays while the DOS decodes the byte, then
        // every line goes.
        l.phase = LinePhase::atn_ignore;
        set_timer(l, kAtnDecodeUs);
    }
}

void byte_received(SerialLines& l, SerialBus& bus)
{
    pull(l, bus, l.pulls | kSerialData);  // the frame acknowledge
    if (l.atn_mode) {
        atn_command(l, l.shift);
        return;
    }
    const BusReply reply = bus_ciout(*l.drive, l.shift);
    l.bits = 0;
    l.shift = 0;
    l.eoi = false;
    hold_busy(l, work_us(reply, 1), LinePhase::rx_wait_clock_high);
}

// CLOCK pulled with DATA released; the bit goes on DATA only shortly
// before CLOCK is released, as the DOS's bit loop does, so a listener that
// looks at DATA late after its ready for data still finds it released.
void start_bit(SerialLines& l, SerialBus& bus)
{
    pull(l, bus, kSerialClock);
    l.phase = LinePhase::tx_bit_gap;
    set_timer(l, kTxBitGapUs);
}

void send_bit(SerialLines& l, SerialBus& bus)
{
    if (!high(bus, kSerialData)) {  // frame error: the listener is not there
        release_all(l, bus);
        return;
    }
    const bool one = (l.shift >> l.bits) & 1;
    pull(l, bus, one ? kSerialClock : (kSerialClock | kSerialData));
    l.phase = LinePhase::tx_bit_setup;
    set_timer(l, kTxBitSetupUs);
}

// A timer of the phase ran out.
void timer_ended(SerialLines& l, SerialBus& bus)
{
    l.deadline = kNoDeadline;
    switch (l.phase) {
    case LinePhase::busy:
        go(l, l.after_busy);
        break;
    case LinePhase::rx_ready:  // no CLOCK in time: the talker signals EOI
        l.eoi = true;
        pull(l, bus, l.pulls | kSerialData);
        l.phase = LinePhase::rx_eoi_ack;
        set_timer(l, kRxEoiAckUs);
        break;
    case LinePhase::rx_eoi_ack:
        pull(l, bus, l.pulls & ~kSerialData);
        go(l, LinePhase::rx_eoi_wait_clock_low);
        break;
    case LinePhase::atn_ignore:
        pull(l, bus, 0);
        break;
    case LinePhase::tx_attention_hold:
        fetch_byte(l, bus);
        break;
    case LinePhase::tx_non_eoi:
        pull(l, bus, kSerialClock);
        go(l, LinePhase::tx_wait_data_high);
        break;
    case LinePhase::tx_bit_gap:
        send_bit(l, bus);
        break;
    case LinePhase::tx_bit_setup:
        pull(l, bus, l.pulls & ~kSerialClock);
        l.phase = LinePhase::tx_bit_valid;
        set_timer(l, kTxBitValidUs);
        break;
    case LinePhase::tx_bit_valid:
        pull(l, bus, kSerialClock);
        if (++l.bits < 8)
            start_bit(l, bus);
        else
            go(l, LinePhase::tx_frame_wait);
        break;
    case LinePhase::tx_between_bytes:
        fetch_byte(l, bus);
        break;
    default:
        break;
    }
}

// One look at the lines, as the DOS's loops poll them. True when the drive
// moved on, so it looks again.
bool react(SerialLines& l, SerialBus& bus)
{
    const LinePhase before = l.phase;
    const uint8_t pulls_before = l.pulls;
    const bool atn = !high(bus, kSerialAtn);
    if (l.phase == LinePhase::busy) {
        // The ATN acknowledge gate answers even while the DOS is busy.
        if (atn && !l.atn_mode) pull(l, bus, l.pulls | kSerialData);
        return false;
    }
    if (atn && !l.atn_mode) {
        atn_start(l, bus);
        return true;
    }
    if (!atn && l.atn_mode) {
        atn_end(l, bus);
        return true;
    }
    const bool clock = high(bus, kSerialClock);
    const bool data = high(bus, kSerialData);
    switch (l.phase) {
    case LinePhase::rx_wait_clock_high:
        if (clock) {
            pull(l, bus, l.pulls & ~kSerialData);  // ready for data
            l.phase = LinePhase::rx_ready;
            set_timer(l, kRxEoiTimeoutUs);
        }
        break;
    case LinePhase::rx_ready:
    case LinePhase::rx_eoi_wait_clock_low:
        if (!clock) go(l, LinePhase::rx_bit_clock_high);
        break;
    case LinePhase::rx_bit_clock_high:
        if (clock) {
            if (data) l.shift |= uint8_t(1 << l.bits);
            go(l, LinePhase::rx_bit_clock_low);
        }
        break;
    case LinePhase::rx_bit_clock_low:
        if (!clock) {
            if (++l.bits == 8)
                byte_received(l, bus);
            else
                go(l, LinePhase::rx_bit_clock_high);
        }
        break;
    case LinePhase::tx_start:
        // DATA already released before ready to send is taken as the
        // listener's wish for an EOI, as the DOS does.
        pull(l, bus, l.pulls & ~(kSerialClock | kSerialData));
        go(l, data ? LinePhase::tx_eoi_wait_ack : LinePhase::tx_wait_ready);
        break;
    case LinePhase::tx_wait_ready:
        if (data) {
            if (l.last_byte) {
                go(l, LinePhase::tx_eoi_wait_ack);
            } else {
                l.phase = LinePhase::tx_non_eoi;
                set_timer(l, kTxNonEoiUs);
            }
        }
        break;
    case LinePhase::tx_eoi_wait_ack:
        if (!data) {
            pull(l, bus, kSerialClock);
            go(l, LinePhase::tx_wait_data_high);
        }
        break;
    case LinePhase::tx_wait_data_high:
        if (data) start_bit(l, bus);
        break;
    case LinePhase::tx_frame_wait:
        if (!data) {
            if (l.last_byte) {
                release_all(l, bus);
            } else {
                l.phase = LinePhase::tx_between_bytes;
                set_timer(l, kTxBetweenBytesUs);
            }
        }
        break;
    default:
        break;
    }
    return l.phase != before || l.pulls != pulls_before;
}

void react_fully(SerialLines& l, SerialBus& bus)
{
    // Each look moves at least one phase on; a byte's worth is the most
    // that can happen at one moment.
    l.settled = false;
    for (int looks = 0; looks < 64; looks++) {
        if (!react(l, bus)) {
            l.settled = true;
            l.settled_levels = serial_bus_levels(bus);
            return;
        }
    }
}

// A look at the lines, unless the last one changed nothing and they are as
// it found them: what the drive does depends only on its phase and the
// lines' levels, and its phase changes only in a look or at a timer's end.
void look_again(SerialLines& l, SerialBus& bus)
{
    if (l.settled && serial_bus_levels(bus) == l.settled_levels) return;
    react_fully(l, bus);
}

// Every other machine on the board is brought up to the drive's moment
// before the drive looks at the lines or changes them.
void sync_board(SerialLines& l)
{
    if (l.board) board_sync(*l.board, l.board_place, l.now);
}

uint64_t run_on_board(void* context, uint64_t moment)
{
    SerialLines& lines = *static_cast<SerialLines*>(context);
    serial_lines_run_to(lines, lines.board->serial, moment);
    return lines.deadline;
}

}  // namespace

void serial_lines_attach(SerialLines& lines, Drive1541& drive, SerialBus& bus, int party, uint64_t now,
                         uint64_t cycles_per_second)
{
    lines = SerialLines{};
    lines.drive = &drive;
    lines.party = party;
    lines.now = now;
    lines.cycles_per_second = cycles_per_second;
    pull(lines, bus, 0);
    react_fully(lines, bus);
}

bool serial_lines_join(SerialLines& lines, Drive1541& drive, Board& board, int party, uint64_t now)
{
    serial_lines_attach(lines, drive, board.serial, party, now, board.ticks_per_second);
    const int place = board_add(board, board.ticks_per_second, &lines.now, run_on_board, &lines);
    if (place < 0) return false;
    lines.board = &board;
    lines.board_place = place;
    return true;
}

void serial_lines_run_to(SerialLines& lines, SerialBus& bus, uint64_t cycle)
{
    if (!lines.drive) return;
    while (lines.deadline <= cycle) {
        if (lines.deadline > lines.now) lines.now = lines.deadline;
        sync_board(lines);
        timer_ended(lines, bus);
        react_fully(lines, bus);
    }
    if (cycle > lines.now) lines.now = cycle;
    sync_board(lines);
    look_again(lines, bus);
}

uint64_t serial_lines_cycles(const SerialLines& lines, uint32_t us)
{
    if (lines.cycles_per_second % 1000000 == 0) return uint64_t(us) * (lines.cycles_per_second / 1000000);
    return uint64_t(((unsigned __int128)us * lines.cycles_per_second + 999999) / 1000000);
}
