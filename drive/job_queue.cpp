// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/job_queue.h"

#include <cstring>

#include "drive/drive1541.h"
#include "drive/timing.h"
#include "image/geometry.h"

namespace {

// The controller's interrupt comes every $3A00 + 2 cycles (VIA 2's timer 1
// free-running on the latch the DOS sets).
constexpr uint32_t kInterruptCycles = 0x3A00 + 2;
// Headers of sectors this far past the one just read (counted from the one
// two on) are close enough for a read; a write wants them this far.
constexpr int kReadMaxDistance = 6;
constexpr int kWriteMinDistance = 9;
constexpr int kWriteMaxDistance = 12;
constexpr int kSyncBytes = 5;
constexpr int kHeaderBytes = 10;
constexpr int kGapAfterHeader = 9;
constexpr int kDataBlockBytes = 325;

constexpr uint8_t kJobBit = 0x80;
constexpr uint8_t kJobKind = 0x78;
constexpr uint8_t kDriveBit = 0x01;

uint8_t& job_code(Drive1541& drive, int slot)
{
    return drive.memory.ram[kJobCodes + slot];
}

int job_track(const Drive1541& drive, int slot)
{
    return drive.memory.ram[kJobTrackSector + 2 * slot];
}

int job_sector(const Drive1541& drive, int slot)
{
    return drive.memory.ram[kJobTrackSector + 2 * slot + 1];
}

// Buffer n at $0300 + $100n; a sixth slot's $0800 is the RAM's mirror of $0000.
uint8_t* job_buffer(Drive1541& drive, int slot)
{
    return drive.memory.ram + ((kFirstBufferAddress + 0x100 * slot) & (kDriveRamSize - 1));
}

bool pending(const Drive1541& drive, int slot)
{
    return (drive.memory.ram[kJobCodes + slot] & kJobBit) != 0;
}

uint8_t kind(const Drive1541& drive, int slot)
{
    return uint8_t(drive.memory.ram[kJobCodes + slot] & (kJobKind | kJobBit));
}

int modulo(int value, int by)
{
    return ((value % by) + by) % by;
}

bool master_id_matches(const Drive1541& drive)
{
    return drive.memory.ram[kMasterDiskId] == drive.disk.header_id[0] &&
           drive.memory.ram[kMasterDiskId + 1] == drive.disk.header_id[1];
}

bool header_error(uint8_t result)
{
    return result == kJobHeaderNotFound || result == kJobNoSync || result == kJobHeaderChecksum ||
           result == kJobIdMismatch;
}

void finish(Drive1541& drive, JobQueue& queue, int slot, uint8_t result)
{
    job_queue_complete(queue, drive);
    queue.done_slot = slot;
    queue.done_result = result;
    queue.run_on = int(kDriveTiming.motor_run_on_interrupts);
}

// The motor and the head between jobs: one half-track a step, then the
// settle; the motor runs on a while after the last job.
void end_of_interrupt(JobQueue& queue, Drive1541& drive, bool any_job)
{
    Mechanism& m = drive.mechanism;
    if (queue.steps != 0) {
        queue.steps += queue.steps > 0 ? -1 : 1;
        if (queue.steps == 0) queue.settle = int(kDriveTiming.settle_interrupts);
    } else if (queue.settle > 0) {
        queue.settle--;
    }
    if (m.motor_on && queue.spin_up > 0) queue.spin_up--;
    if (!any_job && m.motor_on && queue.steps == 0 && queue.settle == 0) {
        if (queue.run_on > 0) queue.run_on--;
        else m.motor_on = false;
    }
}

// Reads, verifies and writes one sector as it passes, at `done`.
uint8_t transfer(Drive1541& drive, int slot)
{
    const int track = job_track(drive, slot), sector = job_sector(drive, slot);
    uint8_t* buffer = job_buffer(drive, slot);
    switch (kind(drive, slot)) {
    case kJobWrite:
        if (drive.disk.write_protected) return kJobWriteProtected;
        return disk_write_sector(drive.disk, track, sector, buffer, drive.log);
    case kJobVerify: {
        uint8_t on_disk[kSectorBytes];
        const uint8_t result = disk_read_sector(drive.disk, track, sector, on_disk);
        if (result != kJobOk) return result;
        return std::memcmp(on_disk, buffer, kSectorBytes) == 0 ? kJobOk : kJobWriteError;
    }
    default: return disk_read_sector(drive.disk, track, sector, buffer);
    }
}

// The sector jobs on the head's track, once a header has gone by: the one
// whose sector comes soonest within its window is done as it passes.
ControllerTurn seek_sector(JobQueue& queue, Drive1541& drive, int first_on_track, uint64_t now)
{
    const int track = drive.mechanism.head_track;
    const int sectors = calcsectors(track);
    ControllerTurn turn;
    if (!drive.disk.present) {
        finish(drive, queue, first_on_track, kJobNoDisk);
        turn.busy_until = now;
        return turn;
    }
    // The next header to pass, and the sector two on from it.
    int next_header = 0;
    uint64_t header_at = UINT64_MAX;
    for (int s = 0; s < sectors; s++) {
        const uint64_t at = header_passes(track, s, now);
        if (at < header_at) header_at = at, next_header = s;
    }
    const uint64_t header_read = header_at + header_read_cycles(track);
    turn.busy_until = header_read;
    if (kind(drive, first_on_track) == kJobSeek) {
        const uint8_t result = disk_find_header(drive.disk, track);
        if (result == kJobOk) {
            drive.memory.ram[kMasterDiskId] = drive.disk.header_id[0];
            drive.memory.ram[kMasterDiskId + 1] = drive.disk.header_id[1];
        } else {
            turn.busy_until = now + kRevolutionCycles;
        }
        finish(drive, queue, first_on_track, result);
        return turn;
    }
    if (!master_id_matches(drive)) {
        finish(drive, queue, first_on_track, kJobIdMismatch);
        return turn;
    }
    const int nexts = (next_header + 2) % sectors;
    int best = -1, best_distance = 0x7F;
    for (int slot = kJobSlots - 1; slot >= 0; slot--) {
        if (!pending(drive, slot) || (job_code(drive, slot) & kDriveBit)) continue;
        if (job_track(drive, slot) != track) continue;
        const uint8_t k = kind(drive, slot);
        if (k != kJobRead && k != kJobWrite && k != kJobVerify) continue;
        const int distance = modulo(job_sector(drive, slot) - nexts, sectors);
        const bool close_enough = k == kJobRead ? distance < kReadMaxDistance
                                                : distance >= kWriteMinDistance && distance < kWriteMaxDistance;
        if (close_enough && distance < best_distance) best = slot, best_distance = distance;
    }
    // A sector the track does not have: the controller reads headers in
    // vain for a revolution.
    for (int slot = kJobSlots - 1; slot >= 0 && best < 0; slot--) {
        if (pending(drive, slot) && job_track(drive, slot) == track && job_sector(drive, slot) >= sectors &&
            (kind(drive, slot) == kJobRead || kind(drive, slot) == kJobWrite || kind(drive, slot) == kJobVerify)) {
            finish(drive, queue, slot, kJobHeaderNotFound);
            turn.busy_until = header_read + kRevolutionCycles;
            return turn;
        }
    }
    if (best < 0) return turn;
    const uint64_t sector_at = header_passes(track, job_sector(drive, best), header_read);
    const uint8_t result = transfer(drive, best);
    if (result == kJobWriteProtected)
        turn.busy_until = header_read;
    else if (header_error(result))
        turn.busy_until = sector_at + kRevolutionCycles;
    else
        turn.busy_until = sector_at + data_block_end_cycles(track);
    finish(drive, queue, best, result);
    return turn;
}

}  // namespace

uint32_t gcr_byte_cycles(int track)
{
    // Bit cells of 3.25, 3.5, 3.75 and 4 us from the outer zone in.
    if (track <= 17) return 26;
    if (track <= 24) return 28;
    if (track <= 30) return 30;
    return 32;
}

uint64_t header_passes(int track, int sector, uint64_t now)
{
    const int sectors = calcsectors(track);
    const uint64_t offset = kRevolutionCycles * uint64_t(sector) / uint64_t(sectors);
    const uint64_t revolution_start = now - now % kRevolutionCycles;
    uint64_t at = revolution_start + offset;
    if (at < now) at += kRevolutionCycles;
    return at;
}

uint64_t header_read_cycles(int track)
{
    return uint64_t(kSyncBytes + kHeaderBytes) * gcr_byte_cycles(track);
}

uint64_t data_block_end_cycles(int track)
{
    return uint64_t(kSyncBytes + kHeaderBytes + kGapAfterHeader + kSyncBytes + kDataBlockBytes) *
           gcr_byte_cycles(track);
}

void job_queue_complete(JobQueue& queue, Drive1541& drive)
{
    if (queue.done_slot < 0) return;
    job_code(drive, queue.done_slot) = queue.done_result;
    queue.done_slot = -1;
}

int job_queue_spin_up_interrupts()
{
    return int((kDriveTiming.spin_up_us + kInterruptCycles - 1) / kInterruptCycles);
}

void job_queue_reset(JobQueue& queue)
{
    queue = JobQueue{};
}

ControllerTurn job_queue_interrupt(JobQueue& queue, Drive1541& drive, uint64_t now)
{
    ControllerTurn turn;
    turn.busy_until = now;
    Mechanism& m = drive.mechanism;
    bool any_job = false;
    for (int slot = kJobSlots - 1; slot >= 0; slot--) {
        if (!pending(drive, slot)) continue;
        if (kind(drive, slot) == kJobJump) {
            turn.run_buffer = slot;
            return turn;
        }
        any_job = true;
    }
    // Drive 1 is not there.
    for (int slot = kJobSlots - 1; slot >= 0; slot--)
        if (pending(drive, slot) && (job_code(drive, slot) & kDriveBit)) finish(drive, queue, slot, kJobNoDisk);

    if (any_job && !m.motor_on) {
        m.motor_on = true;
        queue.spin_up = job_queue_spin_up_interrupts();
    }
    const bool ready = m.motor_on && queue.spin_up == 0 && queue.steps == 0 && queue.settle == 0;
    if (any_job && ready) {
        int on_track = -1, off_track = -1;
        for (int slot = kJobSlots - 1; slot >= 0; slot--) {
            if (!pending(drive, slot)) continue;
            const int track = job_track(drive, slot);
            if (track == m.head_track) {
                if (on_track < 0) on_track = slot;
            } else {
                off_track = slot;
            }
        }
        if (on_track >= 0) {
            const uint8_t k = kind(drive, on_track);
            if (k == kJobBump) {
                queue.steps = -kDriveTiming.bump_half_tracks;
                m.head_track = kFirstTrack;
                finish(drive, queue, on_track, kJobOk);
            } else if (k == kJobExecute) {
                turn.run_buffer = on_track;
                return turn;
            } else {
                turn = seek_sector(queue, drive, on_track, now);
            }
        } else if (off_track >= 0) {
            const int track = job_track(drive, off_track);
            if (track < kFirstTrack || track > kLastTrack) {
                // Nothing readable there on a 1541 disk: no sync.
                finish(drive, queue, off_track, kJobNoSync);
                turn.busy_until = now + kRevolutionCycles;
            } else if (kind(drive, off_track) == kJobBump) {
                queue.steps = -kDriveTiming.bump_half_tracks;
                m.head_track = kFirstTrack;
                finish(drive, queue, off_track, kJobOk);
            } else {
                queue.steps = 2 * (track - m.head_track);
                m.head_track = track;
            }
        }
    }
    if (any_job) m.idle_us = 0;
    end_of_interrupt(queue, drive, any_job);
    return turn;
}
