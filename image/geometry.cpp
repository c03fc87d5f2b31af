// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/geometry.h"

int calcsectors(int tr)
{
    if (tr <= 17) return 21;
    if (tr <= 24) return 19;
    if (tr <= 30) return 18;
    return 17;
}

int sectors_before_track(int track)
{
    int n = 0;
    for (int t = kFirstTrack; t < track; t++) n += calcsectors(t);
    return n;
}

int sector_index(int track, int sector)
{
    for (const DiskZone& zone : kZones) {
        if (track >= zone.first_track && track <= zone.last_track)
            return zone.first_index + (track - zone.first_track) * zone.sectors_per_track + sector;
    }
    return sectors_before_track(track) + sector;
}

uint8_t sector_checksum(const uint8_t* data)
{
    uint8_t sum = 0;
    for (int i = 0; i < kSectorBytes; i++) sum ^= data[i];
    return sum;
}
