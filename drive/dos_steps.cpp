// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/dos_steps.h"

#include "drive/drive1541.h"
#include "drive/job_recovery.h"
#include "drive/timing.h"
#include "image/geometry.h"

bool dos_report_job(Drive1541& drive, uint8_t result, int track, int sector)
{
    const int error = error_of_job_result(result);
    if (error == kErrorNotReady)
        dos_set_error(drive.error, drive.log, error);
    else if (error != kErrorOk)
        dos_set_error(drive.error, drive.log, error, track, sector);
    else
        dos_set_error(drive.error, drive.log, kErrorOk);
    return error == kErrorOk;
}

bool dos_job(Drive1541& drive, int buffer, uint8_t job, int track, int sector, uint32_t& busy_us)
{
    const JobDone done = dos_run_job(drive, buffer, job, track, sector);
    busy_us += done.busy_us;
    return dos_report_job(drive, done.result, track, sector);
}

bool dos_initialise(Drive1541& drive, uint32_t& busy_us)
{
    channel_close_all(drive.channels);
    const JobDone seek = controller_seek(drive.disk, drive.mechanism, kDirectoryTrack);
    busy_us += seek.busy_us;
    if (seek.result != kJobOk) {
        // The seek is retried as a block job is, in vain.
        if (seek.result != kJobNoDisk)
            busy_us += uint32_t(tries_for_failing_sector(drive.memory.ram[kReadRetries]) - 1) *
                       kDriveTiming.revolution_us;
        drive_log(drive.log, "no sector header found on track %d", kDirectoryTrack);
        return dos_report_job(drive, seek.result, kDirectoryTrack, kBamSector);
    }
    drive_take_disk_id(drive);
    return dos_job(drive, kBamBuffer, kJobRead, kDirectoryTrack, kBamSector, busy_us);
}
