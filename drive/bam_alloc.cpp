// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/bam_alloc.h"

#include <initializer_list>

#include "drive/new_disk.h"
#include "image/geometry.h"

namespace {

constexpr int kBamEntries = 4;  // free count and three bitmap bytes per track, from 4 * track

int free_count(const uint8_t* bam, int track) { return bam[kBamEntries * track]; }

// The first free sector from `start` on, going round the track; -1 when
// none is.
int free_sector_from(const uint8_t* bam, int track, int start)
{
    const int sectors = calcsectors(track);
    for (int i = 0; i < sectors; i++) {
        const int s = (start + i) % sectors;
        if (bam_block_free(bam, track, s)) return s;
    }
    return -1;
}

// `interleave` sectors on; past the end the count goes round, one less.
int step_sector(int track, int sector, int interleave)
{
    const int sectors = calcsectors(track);
    int s = sector + interleave;
    if (s >= sectors) {
        s -= sectors;
        if (s > 0) s--;
    }
    return s;
}

// The next track away from the directory track, crossing over to the
// other side once this side ends; 0 when both sides are done.
int track_after(int track, bool& crossed)
{
    if (track < kDirectoryTrack) {
        if (track > kFirstTrack) return track - 1;
        if (crossed) return 0;
        crossed = true;
        return kDirectoryTrack + 1;
    }
    if (track < kLastTrack) return track + 1;
    if (crossed) return 0;
    crossed = true;
    return kDirectoryTrack - 1;
}

bool take(uint8_t* bam, int track, int start, int& sector)
{
    const int s = free_sector_from(bam, track, start);
    if (s < 0) return false;
    mark_block_used(bam, track, s);
    sector = s;
    return true;
}

}  // namespace

bool bam_block_free(const uint8_t* bam, int track, int sector)
{
    return bam[kBamEntries * track + 1 + sector / 8] & (1u << (sector % 8));
}

void bam_free_block(uint8_t* bam, int track, int sector)
{
    if (track < kFirstTrack || track > kLastTrack || sector >= calcsectors(track)) return;
    if (bam_block_free(bam, track, sector)) return;
    bam[kBamEntries * track + 1 + sector / 8] |= uint8_t(1u << (sector % 8));
    bam[kBamEntries * track]++;
}

int bam_blocks_free(const uint8_t* bam)
{
    int blocks = 0;
    for (int t = kFirstTrack; t <= kLastTrack; t++)
        if (t != kDirectoryTrack) blocks += free_count(bam, t);
    return blocks;
}

bool bam_first_block(uint8_t* bam, int& track, int& sector)
{
    for (int distance = 1; distance < kTrackCount; distance++) {
        for (int t : {kDirectoryTrack - distance, kDirectoryTrack + distance}) {
            if (t < kFirstTrack || t > kLastTrack || free_count(bam, t) == 0) continue;
            if (take(bam, t, 0, sector)) {
                track = t;
                return true;
            }
        }
    }
    return false;
}

bool bam_next_block(uint8_t* bam, int& track, int& sector)
{
    if (free_count(bam, track) > 0 && take(bam, track, step_sector(track, sector, kFileInterleave), sector))
        return true;
    bool crossed = false;
    for (int t = track_after(track, crossed); t != 0; t = track_after(t, crossed)) {
        if (free_count(bam, t) > 0 && take(bam, t, 0, sector)) {
            track = t;
            return true;
        }
    }
    return false;
}

bool bam_next_directory_block(uint8_t* bam, int& sector)
{
    if (free_count(bam, kDirectoryTrack) == 0) return false;
    return take(bam, kDirectoryTrack, step_sector(kDirectoryTrack, sector, kDirectoryInterleave), sector);
}
