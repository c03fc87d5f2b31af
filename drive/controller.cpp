#include "drive/controller.h"

#include "drive/timing.h"

namespace {

constexpr uint8_t kJobWriteProtected = 0x08;  // 26 WRITE PROTECT ON
constexpr uint8_t kJobIdMismatch = 0x0B;      // 29 DISK ID MISMATCH

int read_attempts(const DriveMemory& memory)
{
    return drive_memory_read(memory, kReadRetries) & 0x3F;
}

bool master_id_matches(const DriveMemory& memory, const Disk& disk)
{
    return drive_memory_read(memory, kMasterDiskId) == disk.header_id[0] &&
           drive_memory_read(memory, kMasterDiskId + 1) == disk.header_id[1];
}

char printable(uint8_t byte)
{
    return byte >= 0x20 && byte < 0x7F ? char(byte) : '.';
}

void log_job(const DriveLog& log, const char* what, int track, int sector, uint8_t result)
{
    const int error = error_of_job_result(result);
    if (error == 0)
        drive_log(log, "%s track %d sector %d", what, track, sector);
    else
        drive_log(log, "%s track %d sector %d failed: error %d", what, track, sector, error);
}

}  // namespace

int error_of_job_result(uint8_t result)
{
    if (result == kJobOk) return 0;
    if (result == kJobNoDisk) return 74;
    return result + 18;
}

JobDone controller_run_job(DriveMemory& memory, Disk& disk, const DriveLog& log, int buffer)
{
    const uint8_t job = memory.ram[kJobCodes + buffer];
    const int track = memory.ram[kJobTrackSector + 2 * buffer];
    const int sector = memory.ram[kJobTrackSector + 2 * buffer + 1];
    const bool write = job == kJobWrite;
    const int from = disk.head_track;
    uint8_t* bytes = buffer_bytes(memory, buffer);

    JobDone done{kJobOk, block_access_us(from, track)};
    if (!disk.present)
        done.result = kJobNoDisk;
    else if (!master_id_matches(memory, disk))
        done.result = kJobIdMismatch;
    else if (write && disk.write_protected)
        done.result = kJobWriteProtected;
    else if (write)
        done.result = disk_write_sector(disk, track, sector, bytes, log);
    else
        done.result = disk_read_sector(disk, track, sector, bytes);
    if (!write && done.result != kJobOk) done.busy_us = failed_read_us(from, track, read_attempts(memory));
    if (!disk.present) done.busy_us = 0;

    memory.ram[kJobCodes + buffer] = done.result;
    log_job(log, write ? "write" : "read", track, sector, done.result);
    return done;
}

JobDone controller_format(Disk& disk, const DriveLog& log, uint8_t id1, uint8_t id2)
{
    JobDone done{kJobOk, kDriveTiming.format_us};
    if (!disk.present)
        done = {kJobNoDisk, 0};
    else if (disk.write_protected)
        done = {kJobWriteProtected, 0};
    else
        done.result = disk_format(disk, id1, id2, log);
    const int error = error_of_job_result(done.result);
    if (error == 0)
        drive_log(log, "format with ID %c%c ($%02X $%02X)", printable(id1), printable(id2), id1, id2);
    else
        drive_log(log, "format failed: error %d", error);
    return done;
}
