// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS's choice of blocks for a file, on the BAM in the drive's RAM.
// A file's first block is the first free sector on the track nearest the
// directory track, looking below it before above it (17, 19, 16, 20 ...).
// Each further block is ten sectors on from the last one on the same track
// (past the track's last sector the count goes round and one less); when
// that one is taken the next free sector after it. A track that is full
// gives way to the next one away from the directory track, and once one
// side of the disk is full to the other side. The directory track holds
// only the directory, whose blocks follow each other three sectors apart.
#pragma once

#include <cstdint>

constexpr int kFileInterleave = 10;
constexpr int kDirectoryInterleave = 3;

bool bam_block_free(const uint8_t* bam, int track, int sector);
// Marks the block free again (nothing when it is free already).
void bam_free_block(uint8_t* bam, int track, int sector);
// The blocks free outside the directory track, as the listing counts them.
int bam_blocks_free(const uint8_t* bam);
// The first block of a new file, marked used; false when the disk is full.
bool bam_first_block(uint8_t* bam, int& track, int& sector);
// The block after track, sector of a file, marked used; false when full.
bool bam_next_block(uint8_t* bam, int& track, int& sector);
// A new directory block after `sector` on the directory track, marked
// used; false when the track is full.
bool bam_next_directory_block(uint8_t* bam, int& sector);
