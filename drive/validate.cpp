// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/validate.h"

#include "drive/dos_steps.h"
#include "drive/drive1541.h"
#include "drive/new_disk.h"
#include "image/geometry.h"

namespace {

// After the initialise every direct-access buffer is free; the DOS's own
// channels take the highest ones for the directory and for a file's chain.
constexpr int kDirectoryBuffer = 3;
constexpr int kChainBuffer = 2;

constexpr int kEntrySize = 32;
constexpr int kEntryType = 2;         // bit 7: the file was closed
constexpr int kEntryStart = 3;        // track and sector of its first block
constexpr int kEntrySideSector = 21;  // a relative file's first side sector
constexpr uint8_t kClosed = 0x80;

struct Walk {
    Drive1541& drive;
    uint32_t busy_us = 0;
    bool failed = false;
};

bool check_block(Walk& walk, int track, int sector)
{
    if (disk_sector_exists(track, sector)) return true;
    dos_set_error(walk.drive.error, walk.drive.log, kErrorIllegalTrackSector, track, sector);
    walk.failed = true;
    return false;
}

// Marks the chain that starts at track t, sector s used, block by block
// through the links. A block met a second time ends the chain, so that a
// chain that loops back on itself cannot hold the drive for ever.
void mark_chain(Walk& walk, int track, int sector)
{
    uint8_t* bam = buffer_bytes(walk.drive.memory, kBamBuffer);
    const uint8_t* block = buffer_bytes(walk.drive.memory, kChainBuffer);
    while (track != 0) {
        if (!check_block(walk, track, sector)) return;
        if (!mark_block_used(bam, track, sector)) {
            drive_log(walk.drive.log, "validate: track %d sector %d is used twice; its chain ends there", track,
                      sector);
            return;
        }
        if (!dos_job(walk.drive, kChainBuffer, kJobRead, track, sector, walk.busy_us)) {
            walk.failed = true;
            return;
        }
        track = block[0];
        sector = block[1];
    }
}

// One directory sector: closed files marked, files never closed deleted
// (the sector written back when one was).
void validate_entries(Walk& walk, int track, int sector)
{
    uint8_t* directory = buffer_bytes(walk.drive.memory, kDirectoryBuffer);
    bool deleted = false;
    for (int e = 0; e < kSectorBytes / kEntrySize && !walk.failed; e++) {
        uint8_t* entry = directory + e * kEntrySize;
        if (entry[kEntryType] == 0) continue;
        if (!(entry[kEntryType] & kClosed)) {
            entry[kEntryType] = 0;
            deleted = true;
            continue;
        }
        if (entry[kEntrySideSector] != 0) mark_chain(walk, entry[kEntrySideSector], entry[kEntrySideSector + 1]);
        if (!walk.failed) mark_chain(walk, entry[kEntryStart], entry[kEntryStart + 1]);
    }
    if (deleted && !walk.failed && !dos_job(walk.drive, kDirectoryBuffer, kJobWrite, track, sector, walk.busy_us))
        walk.failed = true;
}

void validate_directory(Walk& walk)
{
    const uint8_t* directory = buffer_bytes(walk.drive.memory, kDirectoryBuffer);
    int track = kDirectoryTrack, sector = kFirstDirectorySector;
    for (int sectors = 0; track != 0 && !walk.failed; sectors++) {
        if (sectors == calcsectors(kDirectoryTrack)) {
            drive_log(walk.drive.log, "validate: the directory's chain loops; it ends after %d sectors", sectors);
            return;
        }
        if (!check_block(walk, track, sector)) return;
        if (!dos_job(walk.drive, kDirectoryBuffer, kJobRead, track, sector, walk.busy_us)) {
            walk.failed = true;
            return;
        }
        const int next_track = directory[0], next_sector = directory[1];
        validate_entries(walk, track, sector);
        track = next_track;
        sector = next_sector;
    }
}

}  // namespace

uint32_t dos_validate(Drive1541& drive)
{
    Walk walk{drive};
    if (!dos_initialise(drive, walk.busy_us)) return walk.busy_us;
    uint8_t* bam = buffer_bytes(drive.memory, kBamBuffer);
    clear_bam_map(bam);
    validate_directory(walk);
    if (!walk.failed) mark_chain(walk, kDirectoryTrack, kBamSector);
    if (walk.failed) return walk.busy_us;
    dos_job(drive, kBamBuffer, kJobWrite, kDirectoryTrack, kBamSector, walk.busy_us);
    return walk.busy_us;
}
