// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/served_drive.h"

#include "drive/bus.h"
#include "drive/drive1541.h"

namespace {

// Its time passes with the board's; nothing it does shows on a line, so it
// never asks for attention of its own.
uint64_t run_to(void* context, uint64_t moment)
{
    ServedDrive& s = *static_cast<ServedDrive*>(context);
    if (moment > s.now) s.now = moment;
    return kBoardNever;
}

BusReply dispatch(Drive1541& drive, BusCall call, uint8_t device, uint8_t byte)
{
    switch (call) {
    case BusCall::listen: return bus_listen(drive, device, byte);
    case BusCall::ciout: return bus_ciout(drive, byte);
    case BusCall::unlisten: return bus_unlisten(drive);
    case BusCall::talk: return bus_talk(drive, device, byte);
    case BusCall::acptr: return bus_acptr(drive);
    case BusCall::untalk: return bus_untalk(drive);
    }
    return BusReply{};
}

// What the KERNAL finds with nobody answering on the lines.
BusReply silent_bus(BusCall call)
{
    BusReply reply;
    switch (call) {
    case BusCall::listen:
    case BusCall::talk: reply.status = kStatusNotPresent; break;
    case BusCall::ciout: reply.status = kStatusTimeoutWrite; break;
    case BusCall::acptr: reply.status = kStatusTimeoutRead; break;
    case BusCall::unlisten:
    case BusCall::untalk: break;
    }
    return reply;
}

BusReply call(void* context, BusCall bus_call, uint8_t device, uint8_t byte, uint64_t moment)
{
    ServedDrive& s = *static_cast<ServedDrive*>(context);
    run_to(context, moment);
    if (s.cpu_place >= 0) board_sync(*s.board, s.board_place, moment);
    if (s.drive->code_running) {
        BusReply reply = silent_bus(bus_call);
        reply.done = moment;
        return reply;
    }
    BusReply reply = dispatch(*s.drive, bus_call, device, byte);
    if (s.cpu_place >= 0 && s.drive->code_requested) board_wake(*s.board, s.cpu_place, moment);
    if (!s.real_time) {
        reply.done = moment;
        return reply;
    }
    const uint64_t start = s.busy_until > s.now ? s.busy_until : s.now;
    s.busy_until = start + board_ticks_of_us(*s.board, reply.busy_us);
    reply.done = s.busy_until;
    return reply;
}

}  // namespace

bool served_drive_join(ServedDrive& s, Drive1541& drive, Board& board, bool real_time, uint64_t now)
{
    s = ServedDrive{};
    s.drive = &drive;
    s.board = &board;
    s.real_time = real_time;
    s.now = now;
    s.busy_until = now;
    s.board_place = board_add(board, board.ticks_per_second, &s.now, run_to, &s);
    return s.board_place >= 0;
}

void served_drive_use_cpu(ServedDrive& s, int place)
{
    s.cpu_place = place;
}

ServedBus served_drive_bus(ServedDrive& s)
{
    ServedBus bus;
    bus.call = call;
    bus.context = &s;
    return bus;
}
