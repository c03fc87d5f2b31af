// SPDX-License-Identifier: GPL-3.0-or-later
// A C64 side of the serial bus written at the line level, as the KERNAL's
// serial routines drive the lines, in emulated time (one step per
// microsecond of a 1 MHz clock), with the 1541 on the lines as party 1.
// The trace of the lines lets each exchange be checked against the bus's
// documented timing; the functions at the end make OPEN, CLOSE, PRINT#,
// GET# and the error channel out of it, as the KERNAL does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drive/bus.h"
#include "drive/drive1541.h"
#include "drive/drive_cpu.h"
#include "drive/serial_lines.h"
#include "wires/serial_bus.h"

constexpr uint64_t kHz = 1000000;        // one cycle a microsecond
constexpr uint64_t kGiveUpUs = 2000000;  // longer than a head move and a revolution

struct Change {
    uint64_t at;
    uint8_t levels;
};

struct SerialHost {
    SerialBus bus;
    std::unique_ptr<Drive1541> drive{new Drive1541};
    SerialLines lines;
    uint64_t now = 0;
    uint8_t pulls = 0;
    std::vector<Change> trace;
    bool stuck = false;
    // A listener that, after its ready for data, looks again at DATA only
    // this late and waits for it released (every listener ready), as some
    // KERNALs do; a bad line makes the look late.
    uint64_t late_look_us = 0;
    // When set, the drive's CPU runs the drive (and hands the lines to the
    // DOS's state machine while no drive code runs).
    DriveCpu* cpu = nullptr;

    explicit SerialHost(bool with_drive = true)
    {
        if (with_drive) serial_lines_attach(lines, *drive, bus, 1, now, kHz);
        note();
    }
    void catch_up()
    {
        if (cpu) drive_cpu_run_to(*cpu, now);
        else serial_lines_run_to(lines, bus, now);
    }
    void note()
    {
        const uint8_t l = serial_bus_levels(bus);
        if (trace.empty() || trace.back().levels != l) trace.push_back({now, l});
    }
    uint8_t levels()
    {
        catch_up();
        note();
        return serial_bus_levels(bus);
    }
    bool high(uint8_t line) { return (levels() & line) != 0; }
    void set(uint8_t lines_pulled)
    {
        catch_up();
        pulls = lines_pulled;
        serial_bus_pull(bus, kSerialPartyC64, pulls);
        catch_up();
        note();
    }
    void pull(uint8_t line) { set(uint8_t(pulls | line)); }
    void release(uint8_t line) { set(uint8_t(pulls & ~line)); }
    void wait_us(uint64_t us)
    {
        for (uint64_t i = 0; i < us; i++) {
            now++;
            levels();
        }
    }
    // Waits up to `limit_us` for `line` to reach `level`; false on a timeout.
    bool wait_for(uint8_t line, bool level, uint64_t limit_us = kGiveUpUs)
    {
        for (uint64_t i = 0; i <= limit_us; i++) {
            if (high(line) == level) return true;
            now++;
        }
        if (limit_us == kGiveUpUs) stuck = true;
        return false;
    }

    // The KERNAL's byte out (ISOUR): status bits as it sets them.
    uint8_t send(uint8_t byte, bool eoi)
    {
        wait_us(100);  // the time between bytes (Tbb)
        release(kSerialData);
        if (high(kSerialData)) return kStatusNotPresent;
        release(kSerialClock);
        if (eoi) {
            wait_for(kSerialData, true);
            wait_for(kSerialData, false);
        }
        wait_for(kSerialData, true);
        pull(kSerialClock);
        for (int bit = 0; bit < 8; bit++) {
            wait_us(20);
            if (!high(kSerialData)) return kStatusTimeoutWrite;
            if ((byte >> bit) & 1)
                release(kSerialData);
            else
                pull(kSerialData);
            wait_us(20);
            release(kSerialClock);
            wait_us(20);
            set(uint8_t((pulls | kSerialClock) & ~kSerialData));
        }
        return wait_for(kSerialData, false, 1000) ? 0 : kStatusTimeoutWrite;
    }
    // ATN on, one or two command bytes, as LISTEN/TALK and SECOND do.
    uint8_t command(std::vector<uint8_t> bytes)
    {
        set(kSerialAtn | kSerialClock);
        if (!wait_for(kSerialData, false, 1000)) {
            release(kSerialAtn);
            return kStatusNotPresent;
        }
        for (uint8_t b : bytes) {
            const uint8_t status = send(b, false);
            if (status) {
                release(kSerialAtn);
                return status;
            }
        }
        return 0;
    }
    void atn_off() { release(kSerialAtn); }
    // After TALK and its secondary address: the talk turnaround.
    void turn_around()
    {
        set(kSerialAtn | kSerialClock | kSerialData);
        wait_us(20);
        release(kSerialAtn);
        release(kSerialClock);
        wait_for(kSerialClock, false);
    }
    // The KERNAL's byte in (ACPTR).
    uint8_t receive(uint8_t& status)
    {
        wait_for(kSerialClock, true);
        release(kSerialData);
        if (late_look_us) {
            wait_us(late_look_us);
            wait_for(kSerialData, true);
        }
        bool eoi = false;
        while (!wait_for(kSerialClock, false, 256)) {
            if (eoi) {
                status |= kStatusTimeoutRead;
                return 0;
            }
            eoi = true;
            status |= kStatusEoi;
            pull(kSerialData);
            wait_us(60);
            release(kSerialData);
        }
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; bit++) {
            wait_for(kSerialClock, true);
            if (high(kSerialData)) byte |= uint8_t(1 << bit);
            wait_for(kSerialClock, false);
        }
        pull(kSerialData);
        return byte;
    }
    std::string read_until_eoi(uint8_t& status)
    {
        std::string text;
        while (!(status & (kStatusEoi | kStatusTimeoutRead)) && !stuck && text.size() < 70000)
            text += char(receive(status));
        return text;
    }
    void untalk()
    {
        set(kSerialAtn | kSerialClock);
        wait_for(kSerialData, false, 1000);
        send(0x5F, false);
        atn_off();
        wait_us(100);
        set(0);
    }
    void unlisten()
    {
        command({0x3F});
        atn_off();
        wait_us(100);
        set(0);
    }
    // How long each stretch of `line` at `level` lasted within [from, to).
    std::vector<uint64_t> stretches(uint8_t line, bool level, uint64_t from, uint64_t to) const
    {
        std::vector<uint64_t> out;
        for (size_t i = 0; i + 1 < trace.size(); i++) {
            if (trace[i].at < from || trace[i + 1].at > to) continue;
            if (((trace[i].levels & line) != 0) != level) continue;
            if (i > 0 && ((trace[i - 1].levels & line) != 0) == level) continue;  // not the stretch's start
            size_t j = i + 1;
            while (j < trace.size() && ((trace[j].levels & line) != 0) == level) j++;
            if (j < trace.size()) out.push_back(trace[j].at - trace[i].at);
        }
        return out;
    }
};

// OPEN sa with a name: LISTEN, SECOND $F0|sa, the name with EOI on its last
// byte, UNLISTEN, then the DOS's work on it. With an empty name the KERNAL
// sends nothing.
void lines_open(SerialHost& host, int sa, const std::string& name);
// CLOSE sa: LISTEN, SECOND $E0|sa, UNLISTEN.
void lines_close(SerialHost& host, int sa);
// PRINT# sa without the closing carriage return: LISTEN, SECOND $60|sa, the
// bytes with EOI on the last, UNLISTEN.
void lines_print(SerialHost& host, int sa, const std::string& bytes);
// GET# sa until the drive signals the last byte, or `limit` bytes: TALK,
// TKSA $60|sa, the turnaround, the bytes, UNTALK.
std::string lines_read(SerialHost& host, int sa, size_t limit);
// The whole message of the command channel.
std::string lines_error_channel(SerialHost& host);

