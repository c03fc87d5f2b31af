// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/bus.h"

#include "drive/dos_commands.h"
#include "drive/drive1541.h"
#include "drive/file_channels.h"
#include "drive/timing.h"

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;

// The bytes' time on the bus; the drive's time passes on meanwhile.
BusReply bytes_time(Drive1541& drive, int bytes)
{
    BusReply reply;
    reply.busy_us = uint32_t(bytes) * kDriveTiming.serial_byte_us;
    reply.bus_us = reply.busy_us;
    drive_pass_time(drive, reply.busy_us);
    return reply;
}

bool collects_command_line(const BusState& bus)
{
    return bus.command == kBusOpen || (bus.command == kBusData && bus.channel == kCommandChannel);
}

void append_to_command_line(Drive1541& drive, uint8_t byte)
{
    CommandInput& input = drive.command;
    if (input.length >= kCommandLineSize) return;
    drive.memory.ram[kCommandLine + input.length++] = byte;
}

// LISTEN or TALK with its secondary address: two bytes under ATN.
bool address(Drive1541& drive, uint8_t device, uint8_t secondary, BusRole role, BusReply& reply)
{
    reply = bytes_time(drive, 2);
    if (device != drive.device) {
        reply.status = kStatusNotPresent;
        return false;
    }
    drive.bus.role = role;
    drive.bus.channel = secondary & 0x0F;
    drive.bus.command = secondary & 0xF0;
    return true;
}

// A data channel that nobody opened: the DOS answers 61.
bool data_channel_usable(Drive1541& drive)
{
    const BusState& bus = drive.bus;
    if (bus.command != kBusData || bus.channel == kCommandChannel) return true;
    if (open_channel(drive.channels, bus.channel)) return true;
    dos_set_error(drive.error, drive.log, kErrorFileNotOpen);
    return false;
}

uint8_t command_channel_byte(Drive1541& drive, bool& last)
{
    MemoryAnswer& answer = drive.memory_answer;
    if (answer.position < answer.length) {
        const uint8_t byte = answer.bytes[answer.position++];
        last = answer.position == answer.length;
        if (last) answer = MemoryAnswer{};
        return byte;
    }
    return dos_error_next_byte(drive.error, drive.log, last);
}

}  // namespace

BusReply bus_listen(Drive1541& drive, uint8_t device, uint8_t secondary)
{
    BusReply reply;
    if (!address(drive, device, secondary, BusRole::Listening, reply)) return reply;
    // A listener on a channel that is not open goes idle and leaves the
    // error as it is, so that a SAVE whose open failed still reads that
    // failure from the error channel.
    if (collects_command_line(drive.bus)) drive.command = CommandInput{};
    return reply;
}

BusReply bus_ciout(Drive1541& drive, uint8_t byte)
{
    BusReply reply = bytes_time(drive, 1);
    const BusState& bus = drive.bus;
    if (bus.role != BusRole::Listening) {
        reply.status = kStatusTimeoutWrite;
        return reply;
    }
    if (collects_command_line(bus)) {
        append_to_command_line(drive, byte);
    } else if (bus.command == kBusData) {
        // Bytes for a channel that is not open are dropped; the error
        // channel says 61.
        Channel* channel = open_channel(drive.channels, bus.channel);
        if (channel && channel->kind == ChannelKind::Direct)
            channel_write_byte(*channel, drive.memory, byte);
        else if (channel && channel->kind == ChannelKind::WriteFile)
            file_write_byte(drive, *channel, byte, reply.busy_us);
    }
    return reply;
}

BusReply bus_unlisten(Drive1541& drive)
{
    BusReply reply = bytes_time(drive, 1);
    const BusState bus = drive.bus;
    drive.bus = BusState{};
    if (bus.role != BusRole::Listening) return reply;
    if (bus.command == kBusOpen) {
        reply.busy_us += bus.channel == kCommandChannel ? dos_execute_command(drive)
                                                        : dos_open_channel(drive, bus.channel);
    } else if (bus.command == kBusData && bus.channel == kCommandChannel) {
        reply.busy_us += dos_execute_command(drive);
    } else if (bus.command == kBusClose) {
        // Closing the command channel closes every channel, as on the drive,
        // files being saved included.
        if (bus.channel == kCommandChannel) {
            for (int ch = 0; ch < kDataChannels; ch++) reply.busy_us += file_close(drive, ch);
        } else {
            reply.busy_us += file_close(drive, bus.channel);
        }
    }
    return reply;
}

BusReply bus_talk(Drive1541& drive, uint8_t device, uint8_t secondary)
{
    BusReply reply;
    if (!address(drive, device, secondary, BusRole::Talking, reply)) return reply;
    drive.bus.command = kBusData;
    data_channel_usable(drive);
    return reply;
}

BusReply bus_acptr(Drive1541& drive)
{
    BusReply reply = bytes_time(drive, 1);
    const BusState& bus = drive.bus;
    if (bus.role != BusRole::Talking) {
        reply.status = kStatusTimeoutRead;
        return reply;
    }
    bool last = false;
    if (bus.channel == kCommandChannel) {
        reply.byte = command_channel_byte(drive, last);
    } else if (Channel* channel = direct_channel(drive.channels, bus.channel)) {
        reply.byte = channel_read_byte(*channel, drive.memory, last);
    } else if (Channel* file = open_channel(drive.channels, bus.channel);
               file && file->kind != ChannelKind::WriteFile) {
        reply.byte = file_read_byte(drive, *file, last, reply.busy_us);
    } else {
        reply.status = kStatusEoi | kStatusTimeoutRead;
        reply.byte = kCarriageReturn;
        return reply;
    }
    if (last) reply.status = kStatusEoi;
    return reply;
}

BusReply bus_untalk(Drive1541& drive)
{
    drive.bus = BusState{};
    return bytes_time(drive, 1);
}
