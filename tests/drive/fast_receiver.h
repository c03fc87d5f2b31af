// SPDX-License-Identifier: GPL-3.0-or-later
// The C64's end of the fast path written at the line level: it sends the
// drive code its commands and takes sectors two bits at a time, pacing each
// pair with ATN, at the C64's own clock and at the slowest pace the
// protocol allows (companion/fast_protocol.md). A stall (a bad line's
// 40 cycles) can be put before any read or toggle to show that it costs
// time and nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/drive/serial_host.h"

// The protocol's minimum times, in microseconds of real time.
struct FastTiming {
    uint64_t read_after_toggle = 18;  // a pair is on the lines this long after its toggle
    uint64_t pair_spacing = 26;       // from toggle to toggle within a byte
    uint64_t byte_spacing = 54;       // from a byte's last toggle to the next byte's first
    uint64_t after_ready = 16;        // from seeing the drive ready to the first toggle
    uint64_t taken_hold = 18;         // ATN pulled after the last pair, this long
    uint64_t after_sector = 30;       // from releasing ATN to looking for ready again
    uint64_t command_spacing = 120;   // between the pairs the C64 sends
};

struct FastSector {
    int sector = -1;
    uint8_t result = 0;
    std::string data;
    uint8_t check = 0;  // as the drive sent it
    bool check_ok = false;
    uint64_t done_at = 0;  // C64 cycle of its last pair
};

struct FastReceiver {
    SerialHost& host;
    uint64_t hz;
    FastTiming timing;
    // Extra C64 cycles before the n-th line access of the transfer (reads
    // and toggles counted from 0), as a bad line stalls the CPU.
    std::function<uint64_t(uint64_t access)> stall = [](uint64_t) { return uint64_t(0); };
    uint64_t forward_us = 0;  // DATA held this long after each sector, as while forwarding it
    uint64_t accesses = 0;
    uint64_t last_toggle = 0;
    bool timed_out = false;

    uint64_t cycles(uint64_t us) const { return (us * hz + 999999) / 1000000; }
    void advance_to(uint64_t at)
    {
        if (at > host.now) host.now = at;
        host.now += stall(accesses++);
        host.catch_up();
    }
    void toggle(uint8_t pulls, uint64_t earliest)
    {
        advance_to(earliest);
        last_toggle = host.now;
        host.set(pulls);
    }
    // Waits for CLOCK released (the drive ready), in steps of 1 cycle.
    bool wait_ready(uint64_t limit_us = 3000000)
    {
        const uint64_t give_up = host.now + cycles(limit_us);
        while (!host.high(kSerialClock)) {
            if (host.now >= give_up) return !(timed_out = true);
            host.now++;
        }
        return true;
    }
    // After M-E: the code pulls CLOCK once it runs; DATA pulled answers it.
    bool hello(uint64_t limit_us = 10000)
    {
        const uint64_t give_up = host.now + cycles(limit_us);
        while (host.high(kSerialClock)) {
            if (host.now >= give_up) return !(timed_out = true);
            host.now++;
        }
        host.set(kSerialData);
        const bool ready = wait_ready();
        host.set(0);
        last_toggle = host.now - cycles(timing.command_spacing);
        return ready;
    }
    void send_byte(uint8_t byte)
    {
        for (int k = 0; k < 4; k++) {
            const uint8_t pair = uint8_t(byte >> (2 * k)) & 3;
            uint8_t pulls = (k % 2 == 0) ? kSerialAtn : 0;
            if (pair & 1) pulls |= kSerialData;
            if (pair & 2) pulls |= kSerialClock;
            toggle(pulls, std::max(host.now, last_toggle + cycles(timing.command_spacing)));
        }
        advance_to(last_toggle + cycles(timing.command_spacing));
        host.set(0);
    }
    void command(uint8_t track, uint8_t retries)
    {
        wait_ready();
        send_byte(track);
        if (track == 0) return;
        wait_ready();
        send_byte(retries);
    }
    uint8_t receive_byte(bool first_of_sector)
    {
        // Bits of the byte on DATA and CLOCK at each of the four pairs.
        static const int kDataBit[4] = {0, 1, 4, 5};
        static const int kClockBit[4] = {2, 3, 6, 7};
        uint8_t byte = 0;
        for (int k = 0; k < 4; k++) {
            const uint64_t spacing = k == 0 ? (first_of_sector ? 0 : timing.byte_spacing) : timing.pair_spacing;
            toggle(k % 2 == 0 ? kSerialAtn : 0, std::max(host.now, last_toggle + cycles(spacing)));
            advance_to(last_toggle + cycles(timing.read_after_toggle));
            const uint8_t levels = host.levels();
            if (!(levels & kSerialData)) byte |= uint8_t(1 << kDataBit[k]);
            if (!(levels & kSerialClock)) byte |= uint8_t(1 << kClockBit[k]);
        }
        return byte;
    }
    bool receive_sector(FastSector& out)
    {
        if (!wait_ready()) return false;
        advance_to(host.now + cycles(timing.after_ready));
        out.sector = receive_byte(true);
        out.result = receive_byte(false);
        out.data.clear();
        uint8_t check = 0;
        for (int i = 0; i < 256; i++) {
            const uint8_t b = receive_byte(false);
            check ^= b;
            out.data += char(b);
        }
        out.check = receive_byte(false);
        out.check_ok = out.check == check;
        out.done_at = host.now;
        // The last pair stays until the C64 says it has it.
        toggle(kSerialAtn, std::max(host.now, last_toggle + cycles(timing.pair_spacing)));
        toggle(0, last_toggle + cycles(timing.taken_hold));
        advance_to(last_toggle + cycles(timing.after_sector));
        if (forward_us) {
            host.set(kSerialData);
            advance_to(host.now + cycles(forward_us));
            host.set(0);
        }
        return true;
    }
    std::vector<FastSector> read_track(int track, int sectors, uint8_t retries)
    {
        command(uint8_t(track), retries);
        std::vector<FastSector> got;
        for (int i = 0; i < sectors && !timed_out; i++) {
            FastSector s;
            if (receive_sector(s)) got.push_back(s);
        }
        return got;
    }
};
