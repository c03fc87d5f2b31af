// SPDX-License-Identifier: GPL-3.0-or-later
// The end-to-end tests' disk: a directory worth listing (several types, a
// locked file, a REL file), and free sectors that each hold a pattern of
// their own so that a misplaced sector shows.
#pragma once

#include <cstdint>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"

inline D64Builder listing_disk_builder()
{
    D64Builder b("E2E FIXTURE", "E2");
    b.add_file("HELLO WORLD", kFilePrg, 14);
    b.add_file("SAVED GAME", kFileSeq, 3);
    b.add_file("PROTECTED", kFilePrg | kFileLocked, 2);
    b.add_rel_file("RECORDS", 32, 4);
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        if (t == kDirectoryTrack) continue;
        for (int s = 0; s < calcsectors(t); s++) {
            uint8_t* data = b.sector(t, s);
            bool empty = true;
            for (int i = 0; i < kSectorBytes; i++) empty = empty && data[i] == 0;
            if (!empty) continue;
            for (int i = 0; i < kSectorBytes; i++) data[i] = uint8_t(t * 17 + s * 5 + i);
        }
    }
    return b;
}

inline std::vector<uint8_t> listing_disk() { return listing_disk_builder().image(); }
