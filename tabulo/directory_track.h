// SPDX-License-Identifier: GPL-3.0-or-later
// The directory track of an image in memory. The lister reads nothing but
// track 18, so it takes the whole track in one read and walks it there,
// instead of a seek and a read for every byte.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kDirectoryTrackSectors = 19;
constexpr int kTrackSectorBytes = 256;

struct DirectoryTrack {
    uint8_t bytes[kDirectoryTrackSectors * kTrackSectorBytes];
};

// Reads track 18 of the image open as `My_File` into `track`. The length
// was checked before the image was opened; should the file have shrunk
// since, the bytes past its end read as 0, which ends the walk like an
// empty directory.
void read_directory_track(FILE* My_File, DirectoryTrack& track);

// Byte `offset` (0..255) of sector `sector` (0..18) of the track.
inline int track_byte(const DirectoryTrack& track, int sector, int offset)
{
    return track.bytes[sector * kTrackSectorBytes + offset];
}
