// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry of a single-sided 1541 disk and the byte layouts its sectors
// travel and rest in: the D64 image, the Q64 companion file and the
// 261-byte sector record. All three programs follow these numbers.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Disk geometry -------------------------------------------------------

constexpr int kFirstTrack = 1;
constexpr int kLastTrack = 35;
constexpr int kTrackCount = 35;
constexpr int kSectorBytes = 256;
constexpr int kTotalSectors = 683;
constexpr int kMaxSectorsPerTrack = 21;

// The directory track, its BAM sector and its first directory sector.
constexpr int kDirectoryTrack = 18;
constexpr int kBamSector = 0;
constexpr int kFirstDirectorySector = 1;

// One speed zone: a run of tracks with the same number of sectors.
struct DiskZone {
    int first_track;
    int last_track;
    int sectors_per_track;
    int first_index;   // sector index of the zone's first sector
    long d64_offset;   // byte offset of the zone in a D64 image
};

constexpr DiskZone kZones[4] = {
    {1, 17, 21, 0, 0},
    {18, 24, 19, 357, 91392},
    {25, 30, 18, 490, 125440},
    {31, 35, 17, 598, 153088},
};

// Sectors on track tr. Values outside 1..35 get the nearest zone's count
// (21 for 0 and below, 17 for 36 and above).
int calcsectors(int tr);

// Sector index (0..682) of track t (1..35), sector s.
int sector_index(int track, int sector);

// Number of sectors on the tracks below `track` (0 for track 1 and below).
int sectors_before_track(int track);

// --- D64 image -------------------------------------------------------------

constexpr long kD64Size = 174848;  // 683 * 256, no header

inline long d64_offset_of_index(int index) { return long(index) * kSectorBytes; }

// --- Q64 companion file ----------------------------------------------------

// The companion's two-byte header: the disk ID.
struct c64fheader {
    uint8_t id1;
    uint8_t id2;
};

constexpr long kQ64HeaderSize = 2;
constexpr long kQ64BytesPerSector = 3;
constexpr long kQ64Size = 2051;  // 2 + 683 * 3

inline long q64_offset_of_index(int index) { return kQ64HeaderSize + kQ64BytesPerSector * index; }

// Disk ID of an image that has no valid companion file.
constexpr uint8_t kDefaultId1 = 0x4D;
constexpr uint8_t kDefaultId2 = 0x47;

// --- Sector record -----------------------------------------------------------

// 261 bytes, the same in a track buffer and on the cable.
constexpr int kRecordTrack = 0;
constexpr int kRecordSector = 1;
constexpr int kRecordStatus = 2;     // status character (scrncode)
constexpr int kRecordMarker = 3;     // data block marker
constexpr int kRecordData = 4;       // 256 data bytes, offsets 4..259
constexpr int kRecordChecksum = 260; // data block checksum
constexpr int kRecordSize = 261;

// A track buffer holds the records of one track back to back, sector 0 first.
constexpr int kTrackBufferRecords = kMaxSectorsPerTrack;                  // 21
constexpr int kTrackBufferSize = kTrackBufferRecords * kRecordSize;       // 5481
constexpr int kBackupBufferRecords = kMaxSectorsPerTrack + 1;             // 22
constexpr int kBackupBufferSize = kBackupBufferRecords * kRecordSize;     // 5742

// --- Per-sector defaults -------------------------------------------------

constexpr uint8_t kDefaultStatus = 0x2B;  // '+'
constexpr uint8_t kDefaultMarker = 0x07;

// Exclusive-or of a sector's 256 data bytes.
uint8_t sector_checksum(const uint8_t* data);
