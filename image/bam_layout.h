// SPDX-License-Identifier: GPL-3.0-or-later
// The BAM in track 18, sector 0, as the 1541's DOS lays it out: the link to
// the first directory sector, the DOS version, for each track four bytes
// (its free-block count and a bitmap of its sectors, 1 = free) from byte
// 4 * track, then the disk's name, its ID and the DOS type, padded with
// shifted spaces ($A0).
#pragma once

#include "image/geometry.h"

constexpr int kBamTrack = kDirectoryTrack;      // in sector kBamSector
constexpr long kBamImageOffset = 357L * 256;    // where it lies in a D64 image (sector 357)
constexpr int kBamEntrySize = 4;                // track t: free count, three bitmap bytes, at 4 * t
constexpr int kBamNameOffset = 0x90;            // the disk's name, 16 bytes
constexpr int kBamNameLength = 16;
constexpr int kBamIdOffset = 0xA2;              // the disk's ID, two bytes
constexpr int kBamHeaderLength = 23;            // name, $A0 $A0, ID, $A0, DOS type "2A"
