// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabulo/blocks.h"

namespace {

constexpr int16_t kDirectoryTrack = 18;
constexpr int16_t kDirectoryTrackSectors = 19;

}  // namespace

int16_t calc_block(int16_t track, int16_t sector)
{
    if (track >= 1 && track <= 17) return int16_t((track - 1) * 21 + sector);
    if (track >= 18 && track <= 24) return int16_t(357 + (track - 18) * 19 + sector);
    if (track >= 25 && track <= 30) return int16_t(490 + (track - 25) * 18 + sector);
    if (track >= 31 && track <= 35) return int16_t(598 + (track - 31) * 17 + sector);
    return -1;
}

int valid_block(int16_t track, int16_t sector)
{
    return track == kDirectoryTrack && sector >= 0 && sector < kDirectoryTrackSectors ? 1 : 0;
}
