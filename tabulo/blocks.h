// SPDX-License-Identifier: GPL-3.0-or-later
// Where the lister finds a sector in a D64 image, and which sectors it
// accepts as directory sectors.
#pragma once

#include <cstdint>

// Sector index (0..682) of `track` (1..35), `sector`, counted zone by zone:
// 21 sectors a track on tracks 1-17, 19 on 18-24, 18 on 25-30, 17 on 31-35.
// Gives -1 for a track outside 1..35.
int16_t calc_block(int16_t track, int16_t sector);

// 1 when (track, sector) may be read as a directory sector: track 18, the
// directory track, sectors 0 to 18; else 0.
int valid_block(int16_t track, int16_t sector);
