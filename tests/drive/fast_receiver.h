// SPDX-License-Identifier: GPL-3.0-or-later
// The C64's end of the fast path written at the line level: it sends the
// drive code its commands, takes sectors from the reader and sends them to
// the writer two bits at a time, pacing each pair with ATN, at the C64's
// own clock and at whatever pace `timing` gives, down to the fastest the
// protocol allows (companion/fast_protocol.md). A stall (a bad line's
// 40 cycles) can be put before any read or toggle to show that it costs
// time and nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/drive/serial_host.h"

// The protocol's minimum times, in microseconds of real time; the defaults
// are the figures the C64 keeps, the same for every pair.
struct FastTiming {
    uint64_t read_after_toggle = 18;          // a pair is on the lines this long after its toggle
    uint64_t pair_spacing[3] = {22, 26, 24};  // toggle to toggle: to a byte's second, third, fourth pair
    uint64_t byte_spacing = 31;               // from a data byte's last toggle to the next one's first
    uint64_t frame_spacing = 52;              // the same to and from the sector number, result and check
    uint64_t after_ready = 15;                // from seeing the drive ready to the first toggle
    uint64_t taken_hold = 23;                 // ATN pulled after the last pair, this long
    uint64_t after_sector = 18;               // from releasing ATN to looking for ready again
    uint64_t command_spacing = 120;           // between the pairs of a command byte
    // Writing: toggle to toggle as the C64 sends a byte's second, third and
    // fourth pair, and from a byte's last pair to the next one's first.
    uint64_t send_pair_spacing[3] = {28, 34, 38};
    uint64_t send_byte_spacing = 58;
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
    // A byte from the drive, its first toggle `spacing` after the last one
    // (0: now, as after seeing ready).
    uint8_t receive_byte(uint64_t spacing)
    {
        // Bits of the byte on DATA and CLOCK at each of the four pairs.
        static const int kDataBit[4] = {0, 1, 4, 5};
        static const int kClockBit[4] = {2, 3, 6, 7};
        uint8_t byte = 0;
        for (int k = 0; k < 4; k++) {
            const uint64_t gap = k == 0 ? spacing : timing.pair_spacing[k - 1];
            toggle(k % 2 == 0 ? kSerialAtn : 0, std::max(host.now, last_toggle + cycles(gap)));
            advance_to(last_toggle + cycles(timing.read_after_toggle));
            const uint8_t levels = host.levels();
            if (!(levels & kSerialData)) byte |= uint8_t(1 << kDataBit[k]);
            if (!(levels & kSerialClock)) byte |= uint8_t(1 << kClockBit[k]);
        }
        return byte;
    }
    // The last pair stays until the C64 says it has it: ATN pulled once
    // more, every other line released.
    void close_transfer()
    {
        toggle(kSerialAtn, std::max(host.now, last_toggle + cycles(timing.pair_spacing[0])));
        toggle(0, last_toggle + cycles(timing.taken_hold));
        advance_to(last_toggle + cycles(timing.after_sector));
    }
    bool receive_sector(FastSector& out)
    {
        if (!wait_ready()) return false;
        advance_to(host.now + cycles(timing.after_ready));
        out.sector = receive_byte(0);
        out.result = receive_byte(timing.frame_spacing);
        out.data.clear();
        uint8_t check = 0;
        for (int i = 0; i < 256; i++) {
            const uint8_t b = receive_byte(i == 0 ? timing.frame_spacing : timing.byte_spacing);
            check ^= b;
            out.data += char(b);
        }
        out.check = receive_byte(timing.frame_spacing);
        out.check_ok = out.check == check;
        out.done_at = host.now;
        close_transfer();
        if (forward_us) {
            host.set(kSerialData);
            advance_to(host.now + cycles(forward_us));
            host.set(0);
        }
        return true;
    }
    // A byte to the drive in the sectors' layout, each pair on DATA and
    // CLOCK in the same write as ATN's move.
    void send_data_byte(uint8_t byte, uint64_t spacing)
    {
        static const int kDataBit[4] = {0, 1, 4, 5};
        static const int kClockBit[4] = {2, 3, 6, 7};
        for (int k = 0; k < 4; k++) {
            uint8_t pulls = (k % 2 == 0) ? kSerialAtn : 0;
            if (byte & (1 << kDataBit[k])) pulls |= kSerialData;
            if (byte & (1 << kClockBit[k])) pulls |= kSerialClock;
            const uint64_t gap = k == 0 ? spacing : timing.send_pair_spacing[k - 1];
            toggle(pulls, std::max(host.now, last_toggle + cycles(gap)));
        }
    }
    // Writes a track as the writer asks for its sectors (`sectors[s]`, 256
    // bytes each); a check spoilt for the first `spoil_checks` sectors sent.
    // The track's status byte, -1 when the drive never got ready, -2 when
    // it asked for a sector the track does not have.
    int write_track(int track, const std::vector<std::string>& sectors, uint8_t retries, int spoil_checks = 0,
                    std::vector<int>* asked = nullptr)
    {
        command(uint8_t(0x80 | track), retries);
        for (;;) {
            if (!wait_ready()) return -1;
            advance_to(host.now + cycles(timing.after_ready));
            const uint8_t request = receive_byte(0);
            if (request & 0x80) {
                close_transfer();
                return request & 0x7F;
            }
            if (asked) asked->push_back(request);
            if (request >= sectors.size()) return -2;  // a request misread
            const std::string& data = sectors[request];
            uint8_t check = 0;
            for (int i = 0; i < 256; i++) {
                const uint8_t b = uint8_t(data[size_t(i)]);
                check ^= b;
                send_data_byte(b, i == 0 ? timing.frame_spacing : timing.send_byte_spacing);
            }
            if (spoil_checks > 0) {
                spoil_checks--;
                check ^= 0x01;
            }
            send_data_byte(check, timing.send_byte_spacing);
            // The last pair stays until ATN moves again.
            toggle(kSerialAtn, std::max(host.now, last_toggle + cycles(timing.send_byte_spacing)));
            toggle(0, last_toggle + cycles(timing.taken_hold));
            advance_to(last_toggle + cycles(timing.after_sector));
        }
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
