// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/job_recovery.h"

#include "drive/drive1541.h"
#include "drive/timing.h"

namespace {

constexpr uint8_t kNoHeadOffsets = 0x40;
constexpr uint8_t kNoBump = 0x80;
constexpr int kHeadOffsets[] = {1, -1, -1, 1};  // half-tracks; they add up to 0

bool retried(uint8_t result)
{
    return result != kJobOk && result != kJobWriteProtected && result != kJobIdMismatch && result != kJobNoDisk;
}

int tries_in_a_set(uint8_t count)
{
    const int tries = count & 0x3F;
    return tries == 0 ? 256 : tries;
}

void log_job(const DriveLog& log, bool write, int track, int sector, uint8_t result)
{
    const char* what = write ? "write" : "read";
    const int error = error_of_job_result(result);
    if (error == 0)
        drive_log(log, "%s track %d sector %d", what, track, sector);
    else
        drive_log(log, "%s track %d sector %d failed: error %d", what, track, sector, error);
}

struct Attempt {
    Drive1541& drive;
    int buffer;
    uint8_t job;
    JobDone done;

    bool failed() const { return done.result != kJobOk; }
    void once()
    {
        drive.memory.ram[kJobCodes + buffer] = job;
        const JobDone one = controller_try_job(drive.memory, drive.disk, drive.mechanism, drive.log, buffer);
        done.result = one.result;
        done.busy_us += one.busy_us;
    }
    void set_of_tries(int tries)
    {
        for (int i = 0; i < tries && failed(); i++) once();
    }
};

}  // namespace

int tries_for_failing_sector(uint8_t count)
{
    const int set = tries_in_a_set(count);
    int tries = 1 + set;
    if (!(count & kNoHeadOffsets)) tries += 4 * set;
    if (!(count & kNoBump)) tries += set;
    return tries;
}

JobDone dos_run_job(Drive1541& drive, int buffer, uint8_t job, int track, int sector)
{
    drive.memory.ram[kJobTrackSector + 2 * buffer] = uint8_t(track);
    drive.memory.ram[kJobTrackSector + 2 * buffer + 1] = uint8_t(sector);
    Attempt attempt{drive, buffer, job, {kJobOk, 0}};
    attempt.once();
    if (retried(attempt.done.result)) {
        const uint8_t count = drive.memory.ram[kReadRetries];
        const int set = tries_in_a_set(count);
        attempt.set_of_tries(set);
        if (attempt.failed() && !(count & kNoHeadOffsets)) {
            int moved = 0;
            for (int offset : kHeadOffsets) {
                attempt.done.busy_us += controller_offset_head(offset);
                moved += offset;
                attempt.set_of_tries(set);
                if (!attempt.failed()) break;
            }
            attempt.done.busy_us += controller_offset_head(-moved);
        }
        if (attempt.failed() && !(count & kNoBump)) {
            attempt.done.busy_us += controller_bump(drive.mechanism);
            attempt.set_of_tries(set);
        }
    }
    log_job(drive.log, job == kJobWrite, track, sector, attempt.done.result);
    return attempt.done;
}
