// SPDX-License-Identifier: GPL-3.0-or-later
// The drive's disk controller: it runs the jobs that the DOS posts in the job
// queue in RAM (a job code at $0000 + n, the track and sector at $0006 + 2n)
// on buffer n, and leaves the result in place of the job code, as the 1541's
// own controller does. Each call is one try: the DOS decides about retries
// (drive/job_recovery.h). A drive CPU added later posts the same jobs.
#pragma once

#include <cstdint>

#include "drive/disk.h"
#include "drive/drive_log.h"
#include "drive/drive_memory.h"

// The moving parts: where the head stands and whether the motor runs.
struct Mechanism {
    int head_track = 18;
    bool motor_on = false;
    uint64_t idle_us = 0;  // the drive's time since the motor last had a job
};

struct JobDone {
    uint8_t result;    // kJobOk, or 2..11 for errors 20..29, kJobNoDisk
    uint32_t busy_us;  // how long a 1541 takes for it
};

// One try of the read or write job posted for `buffer`: the motor spun up
// if it had stopped, the head moved to the job's track, the sector met once
// (and a write verified on the next revolution).
JobDone controller_try_job(DriveMemory& memory, Disk& disk, Mechanism& mechanism, const DriveLog& log, int buffer);
// A seek job: the head moved to `track` and any sector header read there.
JobDone controller_seek(Disk& disk, Mechanism& mechanism, int track);
// The head moved by `half_tracks` off the track and back again, as the DOS's
// head offsets do.
uint32_t controller_offset_head(int half_tracks);
// The bump job: the head stepped against the stop, and taken as on track 1.
uint32_t controller_bump(Mechanism& mechanism);
// Formats the whole disk with the header ID `id1`, `id2`.
JobDone controller_format(Disk& disk, Mechanism& mechanism, const DriveLog& log, uint8_t id1, uint8_t id2);

// The DOS error number of a job result (20..29, 74), or 0 for success.
int error_of_job_result(uint8_t result);
