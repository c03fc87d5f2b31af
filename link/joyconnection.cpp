// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/joyconnection.h"

#include <cstdlib>

#include "link/protocol.h"
#include "platform/cleanup_files.h"
#include "platform/console.h"
#include "platform/delay.h"
#include "platform/port.h"

namespace {

constexpr uint8_t kAllLinesHigh = 0xFF;
constexpr uint8_t kToggleBit = kLinkToggle;
constexpr uint8_t kEchoFlip = kLinkEchoFlip;
constexpr uint8_t kStatusToggle = 0x80;   // the C64's toggle bit in the status register
constexpr uint8_t kStatusBit6 = 0x40;
constexpr int kSweepValues = kLinkSweepValues;
constexpr uint8_t kSweepConfirm = kLinkSweepConfirm;
constexpr uint8_t kConfirmAnswer = kLinkConfirmAnswer;
constexpr unsigned char kAccept = kLinkAccept;
constexpr unsigned char kReject = kLinkReject;
constexpr int kQuitDuringSync = 254;

// The five lines of the C64 as a number: status bits 3-7.
uint8_t status_value(uint8_t status) { return uint8_t(status >> 3); }

bool wants_quit(int key) { return key == 'q' || key == 'Q'; }

}  // namespace

Joyconnection::Joyconnection(int prt)
    : lptportout(int16_t(prt)), lptportin(int16_t(prt + 1)), direction(TO64)
{
}

Joyconnection::~Joyconnection()
{
    write(kAllLinesHigh);
}

void Joyconnection::abort()
{
    write(kAllLinesHigh);
}

uint8_t Joyconnection::status() const
{
    return port_read(lptportin);
}

uint8_t Joyconnection::poll_status() const
{
    return port_poll(lptportin);
}

void Joyconnection::write(uint8_t value) const
{
    port_write(lptportout, value);
}

void Joyconnection::awaiting(C64Task what, int track)
{
    task = what;
    task_track = track;
    inside_operation = true;
}

bool Joyconnection::may_give_up() const
{
    return inside_operation && watch && watch->show_notice;
}

bool Joyconnection::sweep_given_up(int key)
{
    if (key >= 0 && wants_quit(key)) {
        watch->given_up = true;
        block_settled();
        return true;
    }
    const long long quiet = clock_ms() - out_of_step_since;
    if (quiet < watch->stall_seconds * 1000LL) return false;
    const int seconds = int(quiet / 1000);
    if (seconds != out_of_step_shown) {
        char text[80];
        sync_wait_text(text, sizeof text, task, seconds);
        watch->show_notice(text);
        out_of_step_shown = seconds;
    }
    return false;
}

void Joyconnection::block_failed()
{
    if (out_of_step_since < 0) out_of_step_since = clock_ms();
}

void Joyconnection::block_settled()
{
    if (out_of_step_shown >= 0 && watch && watch->show_notice) watch->show_notice(nullptr);
    out_of_step_shown = -1;
    out_of_step_since = -1;
}

bool Joyconnection::given_up() const
{
    return watch && watch->given_up;
}

bool Joyconnection::wait_for(Until until, uint8_t snapshot)
{
    LongWait watched;
    long_wait_start(watched, watch, task, task_track, snapshot);
    bool answered = true;
    // The first reading may already be the one awaited; only the readings
    // after one that was not may sleep until the C64 writes.
    for (bool first = true;; first = false) {
        const uint8_t s = first ? status() : poll_status();
        bool done = false;
        switch (until) {
        case Until::toggle_high: done = (s & kStatusToggle) != 0; break;
        case Until::toggle_low: done = (s & kStatusToggle) == 0; break;
        case Until::bit6_low: done = (s & kStatusBit6) == 0; break;
        case Until::change: done = s != snapshot; break;
        }
        if (done) break;
        if (!long_wait_poll(watched, s)) {
            answered = false;
            break;
        }
    }
    long_wait_end(watched);
    return answered;
}

bool Joyconnection::wait_steady_toggle()
{
    // A glitch on the toggle line while the C64 is away from the cable
    // would pass for its first nibble, and our echo of it would go where
    // the C64 does not look: the two ends would each take a different byte.
    // The C64 keeps a real nibble until it is echoed; a glitch is over
    // within a millisecond.
    for (;;) {
        if (!wait_for(Until::toggle_high, status())) return false;
        const uint8_t seen = status_value(status());
        port_hold(lptportout);
        const uint8_t now = status();
        if (status_value(now) == seen && (now & kStatusToggle)) return true;
    }
}

int Joyconnection::init()
{
    const bool may_give_up_here = may_give_up();
    // A sweep of its own (not after a failed block) is timed from its start.
    if (may_give_up_here) block_failed();
    for (;;) {
        const int key = con_kbhit() ? con_getkey() : -1;
        if (may_give_up_here) {
            // Inside an operation q ends it, as at any other long wait: its
            // files are dealt with as after a stop, the program goes on.
            if (sweep_given_up(key)) return -1;
        } else if (key >= 0 && wants_quit(key)) {
            write(kAllLinesHigh);
            // Files the program had not finished go with it.
            cleanup_remove_all();
            std::exit(kQuitDuringSync);
        }
        port_renew(lptportout);
        bool matched = true;
        for (int cycle = 0; cycle < kSweepValues; cycle++) {
            write(uint8_t(cycle));
            con_gotoxy(1, 1);
            con_printf("!%02x!", cycle);
            port_pause(lptportout);
            if ((status_value(status()) ^ kEchoFlip) != cycle) matched = false;
        }
        if (!matched) continue;
        write(kSweepConfirm);
        port_pause(lptportout);
        if (status_value(status()) == kConfirmAnswer) break;
    }
    con_gotoxy(1, 1);
    con_puts("    ");
    direction = TO64;
    return 0;
}

bool Joyconnection::turn_to_c64()
{
    if (!wait_for(Until::toggle_high, status())) return false;
    write(kLinkTurnToC64);
    if (!wait_for(Until::bit6_low, status())) return false;
    direction = TO64;
    return true;
}

bool Joyconnection::turn_from_c64()
{
    write(kLinkTurnFromC64);
    // The C64 keeps its answer (toggle at 0) until our 0x00. A glitch on its
    // toggle line while it is away at its drive would pass for that answer:
    // we would write 0x00 and take its resting lines for a first nibble,
    // and the C64, back on the cable, would find our lines as it left them
    // and wait for a turn that had come and gone. So the toggle at 0 counts
    // only once it has held for longer than a glitch lasts.
    for (;;) {
        if (!wait_for(Until::toggle_low, status())) return false;
        const uint8_t seen = status_value(status());
        port_hold(lptportout);
        const uint8_t now = status();
        if (status_value(now) == seen && !(now & kStatusToggle)) break;
    }
    write(0x00);
    direction = FROM64;
    return true;
}

int Joyconnection::putbyte(unsigned char c, bool last_of_block)
{
    if (direction == FROM64 && !turn_to_c64()) return kLinkGivenUp;
    uint8_t snapshot = status();
    const uint8_t high = uint8_t(c >> 4);
    write(high);
    if (!wait_for(Until::change, snapshot)) return kLinkGivenUp;
    snapshot = status();
    if ((status_value(snapshot) ^ high) != kEchoFlip) return -1;
    const uint8_t low = uint8_t((c & 0x0F) | kToggleBit);
    write(low);
    if (!wait_for(Until::change, snapshot)) return kLinkGivenUp;
    const uint8_t echo = status();
    if ((status_value(echo) ^ low) != kEchoFlip) return -1;
    if (!last_of_block) return 0;
    // Our reply's echo ends the block for us, and nothing after it would
    // tell a glitch from the echo: for a byte whose two nibbles are equal
    // the echoes differ in the toggle line alone, so a glitch on it makes the
    // first echo look like the second. The C64 keeps a real echo until our
    // next write; a glitch is over within a millisecond.
    port_hold(lptportout);
    return status_value(status()) == status_value(echo) ? 0 : -1;
}

int Joyconnection::getbyte(unsigned char& c, bool first_of_block)
{
    if (direction == TO64 && !turn_from_c64()) return kLinkGivenUp;
    if (first_of_block ? !wait_steady_toggle() : !wait_for(Until::toggle_high, status())) return kLinkGivenUp;
    const uint8_t a = status();
    write(uint8_t(status_value(a) ^ kEchoFlip));
    if (!wait_for(Until::change, a)) return kLinkGivenUp;
    const uint8_t b = status();
    if (b & kStatusToggle) return -1;
    write(uint8_t(status_value(b) ^ kEchoFlip));
    c = uint8_t(((a << 1) & 0xF0) | ((b >> 3) & 0x0F));
    return 0;
}

int Joyconnection::putblock(unsigned char* s, int n)
{
    for (;;) {
        if (given_up()) return -1;
        unsigned char sum = 0;
        int r = 0;
        for (int i = 0; i < n && r == 0; i++) {
            sum = (unsigned char)(sum + s[i]);
            r = putbyte(s[i]);
        }
        if (r == 0) r = putbyte(sum);
        unsigned char reply = kReject;
        if (r == 0) r = getbyte(reply);
        if (r == kLinkGivenUp) {
            block_settled();
            return -1;
        }
        port_pause(lptportout);
        if (r == 0 && reply == kAccept) {
            block_settled();
            return 0;
        }
        block_failed();
        if (init() != 0) return -1;
    }
}

int Joyconnection::getblock(unsigned char* s, int n, bool (*acceptable)(const unsigned char*, void*), void* context)
{
    for (;;) {
        if (given_up()) return -1;
        unsigned char sum = 0;
        int r = 0;
        for (int i = 0; i < n && r == 0; i++) {
            r = getbyte(s[i], i == 0);
            sum = (unsigned char)(sum + s[i]);
        }
        unsigned char check = 0;
        if (r == 0) r = getbyte(check);
        bool ok = r == 0;
        if (ok) {
            if (check == sum && (!acceptable || acceptable(s, context))) ok = (r = putbyte(kAccept, true)) == 0;
            else {
                r = putbyte(kReject);
                ok = false;
            }
        }
        if (r == kLinkGivenUp) {
            block_settled();
            return -1;
        }
        if (ok) {
            block_settled();
            return 0;
        }
        block_failed();
        if (init() != 0) return -1;
    }
}
