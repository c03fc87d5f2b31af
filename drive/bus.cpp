#include "drive/bus.h"

#include "drive/dos_commands.h"
#include "drive/drive1541.h"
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
    if (direct_channel(drive.channels, bus.channel)) return true;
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
    if (collects_command_line(drive.bus)) drive.command = CommandInput{};
    data_channel_usable(drive);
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
        if (Channel* channel = direct_channel(drive.channels, bus.channel))
            channel_write_byte(*channel, drive.memory, byte);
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
        // Closing the command channel closes every channel, as on the drive.
        if (bus.channel == kCommandChannel)
            channel_close_all(drive.channels);
        else
            channel_close(drive.channels, bus.channel);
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
