// The drive's disk controller: it runs the jobs that the DOS posts in the job
// queue in RAM (a job code at $0000 + n, the track and sector at $0006 + 2n)
// on buffer n, and leaves the result in place of the job code, as the 1541's
// own controller does. A drive CPU added later posts the same jobs.
#pragma once

#include <cstdint>

#include "drive/disk.h"
#include "drive/drive_log.h"
#include "drive/drive_memory.h"

struct JobDone {
    uint8_t result;    // kJobOk, or 2..11 for errors 20..29, kJobNoDisk
    uint32_t busy_us;  // how long a 1541 takes for it
};

// Runs the read or write job posted for `buffer`. Every job is logged.
JobDone controller_run_job(DriveMemory& memory, Disk& disk, const DriveLog& log, int buffer);
// Formats the whole disk with the header ID `id1`, `id2`.
JobDone controller_format(Disk& disk, const DriveLog& log, uint8_t id1, uint8_t id2);

// The DOS error number of a job result (20..29, 74), or 0 for success.
int error_of_job_result(uint8_t result);
