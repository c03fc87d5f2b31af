// SPDX-License-Identifier: GPL-3.0-or-later
// The BAM and the first directory sector of a newly formatted disk, laid out
// as the 1541's DOS writes them: every sector free but track 18's first two,
// the name padded with $A0, the ID, "2A" as the DOS type.
#pragma once

#include <cstdint>

#include "drive/drive_memory.h"

// `name` of `name_length` bytes (cut to 16), the ID `id1`, `id2`.
void build_new_bam(uint8_t* bam, const uint8_t* name, int name_length, uint8_t id1, uint8_t id2);
void build_empty_directory(uint8_t* sector);
// Every sector of tracks 1 to 35 free in the BAM's map; the rest of the BAM
// (link, name, ID) stays.
void clear_bam_map(uint8_t* bam);
// Marks track t, sector s used. False when it was used already.
bool mark_block_used(uint8_t* bam, int track, int sector);

// The buffers a format works in: the DOS puts its format code and variables
// in buffer 3 and builds the track's header images and data block in
// buffers 0 and 2. What it leaves there is not known byte for byte, so the
// emulation fills them with kFormatLeftover, a byte that stops the drive's
// 6502 when run: drive code that trusts those buffers after N: fails at
// once. Buffer 1 and the BAM's buffer 4 are left alone.
constexpr uint8_t kFormatLeftover = 0x02;
void fill_format_buffers(DriveMemory& memory);
