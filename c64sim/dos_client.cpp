// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/dos_client.h"

#include <cstring>

#include "drive/bus.h"
#include "drive/drive1541.h"
#include "image/geometry.h"
#include "image/sector_status.h"

namespace {

constexpr int kBufferChannel = 2;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr size_t kMessageMax = 40;  // the most of a message vorlink64 keeps
constexpr int kDataNotFound = 22;   // the controller found the header and decoded the data block
constexpr int kDataChecksum = 23;
constexpr int kSyntaxError = 30;
// The ID bytes that the DOS's parser takes as patterns or as the start of a
// second name anywhere in N: (it refuses the command with 30).
constexpr char kUnformattableId[] = "*?=";

// --- The KERNAL's calls, as vorlink64 makes them -----------------------------

void take(DosClient& c, const BusReply& reply)
{
    c.st |= reply.status;
    c.busy_us += reply.busy_us;
}

// What the bus gives when no device answers: the KERNAL's "not present".
BusReply nobody()
{
    BusReply reply;
    reply.status = kStatusNotPresent;
    return reply;
}

bool absent(const DosClient& c) { return c.st & kStatusNotPresent; }

void listen(DosClient& c, uint8_t secondary)
{
    take(c, c.drive ? bus_listen(*c.drive, kDriveDevice, secondary) : nobody());
}
void talk(DosClient& c, uint8_t secondary)
{
    take(c, c.drive ? bus_talk(*c.drive, kDriveDevice, secondary) : nobody());
}
void unlisten(DosClient& c) { take(c, c.drive ? bus_unlisten(*c.drive) : nobody()); }
void untalk(DosClient& c) { take(c, c.drive ? bus_untalk(*c.drive) : nobody()); }
void ciout(DosClient& c, uint8_t byte) { take(c, c.drive ? bus_ciout(*c.drive, byte) : nobody()); }

// OPEN with a name sends it to the channel under LISTEN; without one the
// drive hears nothing.
void kernal_open(DosClient& c, int channel, const std::string& name)
{
    c.st = 0;
    if (name.empty()) return;
    listen(c, uint8_t(kBusOpen | channel));
    if (!absent(c))
        for (char ch : name) ciout(c, uint8_t(ch));
    unlisten(c);
}

void kernal_close(DosClient& c, int channel)
{
    listen(c, uint8_t(kBusClose | channel));
    unlisten(c);
}

bool kernal_chkin(DosClient& c, int channel)
{
    c.st = 0;
    talk(c, uint8_t(kBusData | channel));
    c.talking = !absent(c);
    return c.talking;
}

bool kernal_chkout(DosClient& c, int channel)
{
    c.st = 0;
    listen(c, uint8_t(kBusData | channel));
    if (absent(c)) {
        unlisten(c);
        return false;
    }
    c.listening = true;
    return true;
}

// Once ST shows anything (the end of the data, a time-out) the KERNAL hands
// out a carriage return instead of reading on.
uint8_t kernal_chrin(DosClient& c)
{
    if (c.st != 0 || !c.drive) return kCarriageReturn;
    const BusReply reply = bus_acptr(*c.drive);
    take(c, reply);
    return reply.byte;
}

void kernal_clrchn(DosClient& c)
{
    if (c.listening) unlisten(c);
    if (c.talking) untalk(c);
    c.listening = c.talking = false;
}

// --- The drive's answers -----------------------------------------------------

void not_present(DosClient& c)
{
    kernal_clrchn(c);
    c.error = kDriveNotPresent;
    c.status_char = kStatusNoDevice;
    c.message = "DRIVE NOT PRESENT";
}

// The drive's message up to its carriage return, its number in `error`
// and the status character of a sector read.
void read_error(DosClient& c)
{
    if (!kernal_chkin(c, kCommandChannel)) return not_present(c);
    std::string text;
    for (;;) {
        const uint8_t byte = kernal_chrin(c);
        if (byte == kCarriageReturn) break;
        text += char(byte);
        if (text.size() == kMessageMax || (c.st & (kStatusEoi | kStatusNotPresent))) break;
    }
    kernal_clrchn(c);
    if (text.size() < 2) return not_present(c);
    c.error = (text[0] & 0x0F) * 10 + (text[1] & 0x0F);
    c.message = text;
    c.status_char = status_of_dos_error(c.error);
}

void send_command_only(DosClient& c, const std::string& text)
{
    if (kernal_chkout(c, kCommandChannel))
        for (char ch : text) ciout(c, uint8_t(ch));
    kernal_clrchn(c);
}

void send_command(DosClient& c, const std::string& text)
{
    send_command_only(c, text);
    read_error(c);
}

void open_buffer(DosClient& c)
{
    kernal_open(c, kBufferChannel, "#");
    read_error(c);
}

// A command that frees the drive's data channels (I, N:), with the buffer
// opened again after it; `error` is the command's answer, else the open's.
void send_and_reopen(DosClient& c, const std::string& text)
{
    kernal_close(c, kBufferChannel);
    send_command(c, text);
    const int error = c.error;
    const uint8_t status_char = c.status_char;
    const std::string message = c.message;
    open_buffer(c);
    if (error == 0) return;
    c.error = error;
    c.status_char = status_char;
    c.message = message;
}

void block_command(DosClient& c, const char* command, int track, int sector)
{
    send_command(c, std::string(command) + " 2 0 " + std::to_string(track) + " " + std::to_string(sector));
}

void buffer_to_start(DosClient& c) { send_command(c, "B-P 2 0"); }

void fill(uint8_t* data) { std::memset(data, kUnreadFill, kSectorBytes); }

// The buffer's 256 bytes from its pointer; with no drive to talk, the fill
// and the status of no device.
void fetch_buffer(DosClient& c, uint8_t* data)
{
    if (!kernal_chkin(c, kBufferChannel)) {
        not_present(c);
        return fill(data);
    }
    for (int i = 0; i < kSectorBytes; i++) data[i] = kernal_chrin(c);
    kernal_clrchn(c);
}

}  // namespace

void dos_open(DosClient& c)
{
    kernal_open(c, kCommandChannel, "");
    open_buffer(c);
}

void dos_close(DosClient& c)
{
    kernal_clrchn(c);
    kernal_close(c, kBufferChannel);
    kernal_close(c, kCommandChannel);
}

void dos_initialise(DosClient& c) { send_and_reopen(c, "I"); }

void dos_read_id(DosClient& c)
{
    send_command_only(c, std::string("M-R\x12\x00\x02", 6));
    if (!kernal_chkin(c, kCommandChannel)) {
        c.id[0] = c.id[1] = 0;
        return not_present(c);
    }
    c.id[0] = kernal_chrin(c);
    c.id[1] = kernal_chrin(c);
    kernal_clrchn(c);
}

void dos_set_retries(DosClient& c, uint8_t retry_byte)
{
    send_command(c, std::string("M-W\x6A\x00\x01", 6) + char(retry_byte));
}

void dos_read_sector(DosClient& c, int track, int sector, uint8_t* data)
{
    block_command(c, "U1", track, sector);
    if (c.error == 0) {
        fetch_buffer(c, data);
        if (c.error != 0) fill(data);
        return;
    }
    const int read_result = c.error;
    const uint8_t read_status = c.status_char;
    // A failed U1 leaves the buffer's pointer where it was: the decoded
    // bytes are fetched from its start.
    if (read_result == kDataNotFound || read_result == kDataChecksum) {
        buffer_to_start(c);
        if (c.error == 0) {
            fetch_buffer(c, data);
            if (c.error != 0) return;  // the drive gone meanwhile: its status instead
        } else {
            fill(data);
        }
    } else {
        fill(data);
    }
    c.error = read_result;
    c.status_char = read_status;
}

void dos_write_sector(DosClient& c, int track, int sector, const uint8_t* data)
{
    buffer_to_start(c);
    if (c.error != 0) return;
    if (!kernal_chkout(c, kBufferChannel)) {
        kernal_clrchn(c);
        return not_present(c);
    }
    for (int i = 0; i < kSectorBytes; i++) ciout(c, data[i]);
    kernal_clrchn(c);
    block_command(c, "U2", track, sector);
}

void dos_format(DosClient& c, uint8_t id1, uint8_t id2)
{
    if (std::memchr(kUnformattableId, id1, 3) || std::memchr(kUnformattableId, id2, 3)) {
        c.error = kSyntaxError;
        c.status_char = kStatusOtherError;
        c.message = "30,SYNTAX ERROR,00,00";
        return;
    }
    // The command ends in a carriage return, which the DOS drops: an ID
    // byte of $0D then is the ID's and does not end the command early.
    send_and_reopen(c, std::string("N:VORLINK64,") + char(id1) + char(id2) + char(kCarriageReturn));
}
