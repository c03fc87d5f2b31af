// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/drive/kernal_bus.h"

#include <cstdio>

#include "drive/bus.h"

namespace {

void take(KernalBus& bus, const BusReply& reply)
{
    bus.status |= reply.status;
    bus.busy_us += reply.busy_us;
}

void listen_and_send(KernalBus& bus, uint8_t secondary, const std::string& bytes)
{
    take(bus, bus_listen(bus.drive, kDriveDevice, secondary));
    for (char c : bytes) take(bus, bus_ciout(bus.drive, uint8_t(c)));
    const BusReply done = bus_unlisten(bus.drive);
    bus.last_unlisten_us = done.busy_us;
    take(bus, done);
}

}  // namespace

void kernal_open(KernalBus& bus, int sa, const std::string& name)
{
    if (name.empty()) return;
    listen_and_send(bus, uint8_t(kBusOpen | sa), name);
}

void kernal_close(KernalBus& bus, int sa)
{
    listen_and_send(bus, uint8_t(kBusClose | sa), "");
}

void kernal_print(KernalBus& bus, int sa, const std::string& bytes)
{
    listen_and_send(bus, uint8_t(kBusData | sa), bytes);
}

std::string kernal_read(KernalBus& bus, int sa, int limit, std::vector<uint8_t>* statuses)
{
    std::string bytes;
    take(bus, bus_talk(bus.drive, kDriveDevice, uint8_t(kBusData | sa)));
    for (int i = 0; i < limit; i++) {
        const BusReply reply = bus_acptr(bus.drive);
        take(bus, reply);
        bytes += char(reply.byte);
        if (statuses) statuses->push_back(reply.status);
        if (reply.status & (kStatusEoi | kStatusTimeoutRead)) break;
    }
    take(bus, bus_untalk(bus.drive));
    return bytes;
}

std::string error_channel(KernalBus& bus)
{
    return kernal_read(bus, 15, 64);
}

std::string command(KernalBus& bus, const std::string& text)
{
    kernal_print(bus, 15, text);
    return error_channel(bus);
}

std::string memory_read(KernalBus& bus, uint16_t address, int count)
{
    kernal_print(bus, 15, std::string("M-R") + char(address & 0xFF) + char(address >> 8) + char(count));
    return kernal_read(bus, 15, 300);
}

std::string read_block(KernalBus& bus, int sa, int track, int sector, std::string* message)
{
    const std::string reply =
        command(bus, "U1:" + std::to_string(sa) + " 0 " + std::to_string(track) + " " + std::to_string(sector));
    if (message) *message = reply;
    return kernal_read(bus, sa, 256);
}

std::string write_block(KernalBus& bus, int sa, int track, int sector, const std::string& bytes)
{
    command(bus, "B-P " + std::to_string(sa) + " 0");
    kernal_print(bus, sa, bytes);
    return command(bus, "U2 " + std::to_string(sa) + ",0," + std::to_string(track) + "," + std::to_string(sector));
}

std::string message(int code, const char* text, int track, int sector)
{
    char line[64];
    std::snprintf(line, sizeof line, "%02d,%s,%02d,%02d\r", code, text, track, sector);
    return line;
}
