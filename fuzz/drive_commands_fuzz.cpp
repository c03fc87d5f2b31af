// SPDX-License-Identifier: GPL-3.0-or-later
// The 1541's command parser and channels on arbitrary bus traffic: command
// channel lines (block, user and memory commands with any parameters),
// OPENs with any name, reads and closes of any channel. Checked: the
// parameter reader against a plain model, every whole message read from
// the error channel against the DOS's message format, and the same traffic
// on a fresh drive giving the same answers and the same disk (nothing read
// that was never written).
//
// Input: steps. A step byte holds an action in bits 4-5 and a channel in
// bits 0-3: 0 writes a length-prefixed line to the channel, 1 opens it with
// a length-prefixed name, 2 reads up to the next byte's count of bytes from
// it, 3 closes it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drive/bus.h"
#include "drive/command_syntax.h"
#include "drive/dos_error.h"
#include "drive/drive1541.h"
#include "image/d64_builder.h"

namespace {

std::vector<uint8_t> disk;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "drive: %s\n", what.c_str());
    std::abort();
}

// The parameter reader as its contract says: reading starts after the first
// colon or at the fourth character; spaces, commas and cursor-right are
// passed over; a number is a run of '0' to '?' whose last three count (low
// four bits each), its low byte the value; the character after a number is
// passed over; anything else is the number 0; a fifth number is 30. Written
// apart from the drive's reader, from that contract alone.
int model_parameters(const uint8_t* text, int length, uint8_t* values, int& count)
{
    const void* colon = std::memchr(text, ':', size_t(length));
    int i = colon ? int(static_cast<const uint8_t*>(colon) - text) + 1 : 3;
    count = 0;
    while (i < length) {
        const uint8_t c = text[i];
        if (c == ' ' || c == ',' || c == 0x1D) {
            i++;
            continue;
        }
        std::string digits;
        while (i < length && text[i] >= '0' && text[i] <= '?') digits += char(text[i++] & 0x0F);
        if (digits.size() > 3) digits = digits.substr(digits.size() - 3);
        int value = 0;
        for (char d : digits) value = value * 10 + d;
        if (count == 4) return kErrorSyntax;
        values[count++] = uint8_t(value & 0xFF);
        i++;
    }
    return kErrorOk;
}

void check_numbers(const uint8_t* data, size_t size)
{
    const int length = int(size < 64 ? size : 64);
    Parameters got;
    uint8_t want[4] = {};
    int count = 0;
    const int result = read_parameters(data, length, got);
    if (result != model_parameters(data, length, want, count)) fail("parameter reader's result differs");
    if (result == kErrorOk && (got.count != count || std::memcmp(got.values, want, size_t(count)) != 0))
        fail("parameter values differ");
}

// "NN, TEXT,TT,SS" and a carriage return.
bool is_dos_message(const std::string& m)
{
    auto digit = [&](size_t i) { return i < m.size() && m[i] >= '0' && m[i] <= '9'; };
    if (m.size() < 12 || !digit(0) || !digit(1) || m[2] != ',' || m.back() != '\r') return false;
    const size_t n = m.size();
    return m[n - 7] == ',' && digit(n - 6) && digit(n - 5) && m[n - 4] == ',' && digit(n - 3) && digit(n - 2);
}

struct Run {
    std::string transcript;
    std::vector<uint8_t> image;
};

void note(Run& run, const BusReply& reply)
{
    run.transcript += char(reply.status);
}

Run run_steps(const uint8_t* data, size_t size)
{
    Run run;
    Drive1541 drive;
    std::string error;
    if (!drive_insert_image(drive, disk, false, error)) fail(error);
    bool message_pending = false;  // the error channel's message is partly read or an M-R answer waits
    size_t at = 0;
    while (at < size) {
        const uint8_t step = data[at++];
        const int channel = step & 0x0F;
        const int action = (step >> 4) & 3;
        if (action == 0 || action == 1) {
            const size_t length = at < size ? data[at++] : 0;
            const size_t end = std::min(size, at + length);
            note(run, bus_listen(drive, kDriveDevice, uint8_t((action == 0 ? kBusData : kBusOpen) | channel)));
            const bool memory_read = channel == 15 && end - at >= 3 && std::memcmp(data + at, "M-R", 3) == 0;
            for (; at < end; at++) note(run, bus_ciout(drive, data[at]));
            note(run, bus_unlisten(drive));
            // An empty line runs no command: the message being read stays.
            if (channel == 15 && length > 0) message_pending = memory_read;
        } else if (action == 2) {
            const int count = at < size ? data[at++] : 0;
            note(run, bus_talk(drive, kDriveDevice, uint8_t(kBusData | channel)));
            std::string got;
            bool ended = false;
            for (int k = 0; k < count && !ended; k++) {
                BusReply r = bus_acptr(drive);
                note(run, r);
                got += char(r.byte);
                ended = (r.status & (kStatusEoi | kStatusTimeoutRead)) != 0;
            }
            note(run, bus_untalk(drive));
            run.transcript += got;
            if (channel == 15) {
                if (ended && !message_pending && !is_dos_message(got)) fail("error channel gave \"" + got + "\"");
                message_pending = !ended;
            }
        } else {
            note(run, bus_listen(drive, kDriveDevice, uint8_t(kBusClose | channel)));
            note(run, bus_unlisten(drive));
        }
    }
    run.image = drive.disk.data;
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    D64Builder b("FUZZ DISK", "FZ");
    b.add_file("DATA", kFilePrg, 30);
    b.add_file("MORE", kFileSeq, 5);
    disk = b.image();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check_numbers(data, size);
    const Run first = run_steps(data, size);
    const Run second = run_steps(data, size);
    if (first.transcript != second.transcript) fail("the same traffic gave other answers on a fresh drive");
    if (first.image != second.image) fail("the same traffic left another disk on a fresh drive");
    return 0;
}
