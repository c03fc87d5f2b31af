// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/controller.h"

#include <cstdlib>

#include "drive/timing.h"
#include "image/geometry.h"
#include "image/sector_status.h"

namespace {

bool master_id_matches(const DriveMemory& memory, const Disk& disk)
{
    return drive_memory_read(memory, kMasterDiskId) == disk.header_id[0] &&
           drive_memory_read(memory, kMasterDiskId + 1) == disk.header_id[1];
}

char printable(uint8_t byte)
{
    return byte >= 0x20 && byte < 0x7F ? char(byte) : '.';
}

// The motor spun up when it had stopped, then the head moved to `track`.
uint32_t reach_track(Mechanism& mechanism, int track)
{
    uint32_t busy_us = 0;
    if (!mechanism.motor_on || mechanism.idle_us > motor_run_on_us()) busy_us += kDriveTiming.spin_up_us;
    mechanism.motor_on = true;
    busy_us += seek_us(mechanism.head_track, track);
    mechanism.head_track = track;
    mechanism.idle_us = 0;
    return busy_us;
}

// The time a try spends at its sector once the head is there.
uint32_t time_at_sector(uint8_t result, bool write)
{
    const uint32_t turn = kDriveTiming.revolution_us;
    switch (result) {
    case kJobOk: return write ? turn / 2 + turn : turn / 2;  // the sector comes round; a write is verified
    case kJobWriteProtected: return 0;                        // the switch is looked at first
    case kJobNoDisk: return 0;
    case kJobIdMismatch: return turn / 2;                     // the first header gives it away
    default: return turn;                                     // a whole revolution in vain
    }
}

}  // namespace

int error_of_job_result(uint8_t result)
{
    if (result == kJobOk) return 0;
    if (result == kJobNoDisk) return kDosErrorNotReady;
    return result + kJobErrorOffset;
}

JobDone controller_try_job(DriveMemory& memory, Disk& disk, Mechanism& mechanism, const DriveLog& log, int buffer)
{
    const uint8_t job = memory.ram[kJobCodes + buffer];
    const int track = memory.ram[kJobTrackSector + 2 * buffer];
    const int sector = memory.ram[kJobTrackSector + 2 * buffer + 1];
    const bool write = job == kJobWrite;
    if (!disk.present) {
        memory.ram[kJobCodes + buffer] = kJobNoDisk;
        return {kJobNoDisk, 0};
    }
    uint32_t busy_us = reach_track(mechanism, track);
    uint8_t result = kJobOk;
    if (!master_id_matches(memory, disk))
        result = kJobIdMismatch;
    else if (write && disk.write_protected)
        result = kJobWriteProtected;
    else if (write)
        result = disk_write_sector(disk, track, sector, buffer_bytes(memory, buffer), log);
    else
        result = disk_read_sector(disk, track, sector, buffer_bytes(memory, buffer));
    busy_us += time_at_sector(result, write);
    memory.ram[kJobCodes + buffer] = result;
    return {result, busy_us};
}

JobDone controller_seek(Disk& disk, Mechanism& mechanism, int track)
{
    if (!disk.present) return {kJobNoDisk, 0};
    uint32_t busy_us = reach_track(mechanism, track);
    const uint8_t result = disk_find_header(disk, track);
    busy_us += result == kJobOk ? kDriveTiming.revolution_us / 2 : kDriveTiming.revolution_us;
    return {result, busy_us};
}

uint32_t controller_offset_head(int half_tracks)
{
    return uint32_t(std::abs(half_tracks)) * kDriveTiming.controller_interrupt_us;
}

uint32_t controller_bump(Mechanism& mechanism)
{
    mechanism.head_track = kFirstTrack;
    mechanism.idle_us = 0;
    return bump_us();
}

JobDone controller_format(Disk& disk, Mechanism& mechanism, const DriveLog& log, uint8_t id1, uint8_t id2)
{
    JobDone done{kJobOk, kDriveTiming.format_us};
    if (!disk.present)
        done = {kJobNoDisk, 0};
    else if (disk.write_protected)
        done = {kJobWriteProtected, 0};
    else
        done.result = disk_format(disk, id1, id2, log);
    if (done.result == kJobOk) {
        mechanism.head_track = kDirectoryTrack;
        mechanism.motor_on = true;
        mechanism.idle_us = 0;
    }
    const int error = error_of_job_result(done.result);
    if (error == 0)
        drive_log(log, "format with ID %c%c ($%02X $%02X)", printable(id1), printable(id2), id1, id2);
    else
        drive_log(log, "format failed: error %d", error);
    return done;
}
