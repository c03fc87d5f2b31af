// SPDX-License-Identifier: GPL-3.0-or-later
// The directory on track 18 as the DOS walks it: blocks from 18/1 along
// their links, eight 32-byte entries each (type, first block, 16-byte name
// padded with $A0, block count in the last two bytes). An entry of type 0
// is free. The directory as a program ("$") is built from it here too.
#pragma once

#include <cstdint>
#include <vector>

struct Drive1541;

constexpr int kEntrySize = 32;
constexpr int kEntryType = 2;
constexpr int kEntryStart = 3;
constexpr int kEntryName = 5;
constexpr int kEntryBlocks = 30;

struct DirectorySlot {
    bool found = false;
    uint8_t track = 0, sector = 0, index = 0;  // where the entry stands
    uint8_t entry[kEntrySize] = {};
};

// The first entry in use whose name matches the pattern (and whose type is
// `type`, unless it is 0). Reads through `buffer`; false, with the error
// state set, when a directory block cannot be read.
bool directory_find(Drive1541& drive, int buffer, const uint8_t* pattern, int length, uint8_t type,
                    DirectorySlot& out, uint32_t& busy_us);
// The first free entry, or the first of a new directory block linked to the
// last one; false with the error state set (72 when track 18 is full).
bool directory_free_slot(Drive1541& drive, int buffer, DirectorySlot& out, uint32_t& busy_us);
// Writes the entry in `slot` into its directory block.
bool directory_write_entry(Drive1541& drive, int buffer, const DirectorySlot& slot, uint32_t& busy_us);
// The directory as a BASIC program loading at $0401: the header line (drive
// 0, the disk's name in quotes in reverse, its ID and DOS type), a line per
// file matching the pattern (every file when `length` is 0) with its blocks
// as the line number, and "BLOCKS FREE.".
bool directory_listing(Drive1541& drive, int buffer, const uint8_t* pattern, int length,
                       std::vector<uint8_t>& out, uint32_t& busy_us);
