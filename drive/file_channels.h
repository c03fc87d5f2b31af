// SPDX-License-Identifier: GPL-3.0-or-later
// Files by name on the data channels: OPEN with a name on secondary
// address 0 (LOAD), 1 (SAVE) or 2 to 14. A name of "$" (with an optional
// drive and pattern after a colon) gives the directory as a program; a
// name with mode W, or any name on secondary address 1, saves a file;
// every other name reads the file the directory holds under it, block by
// block along the links, the last block's byte 1 giving its last byte.
#pragma once

#include <cstdint>

struct Drive1541;
struct Channel;
struct FileName;

// Opens `channel` for the name in the command line; the error state says
// how it went. Returns the drive's busy time.
uint32_t file_open(Drive1541& drive, int channel, const uint8_t* text, int length);
// Opens `channel` to save a new file of `type` under `name` (file_open
// sends every write there).
uint32_t file_open_write(Drive1541& drive, int channel, const FileName& name, uint8_t type);
// The next byte of a channel that reads a file or the directory; `last`
// for the one that goes with EOI.
uint8_t file_read_byte(Drive1541& drive, Channel& channel, bool& last, uint32_t& busy_us);
// Stores a byte of a file being saved, writing out each block once full.
void file_write_byte(Drive1541& drive, Channel& channel, uint8_t byte, uint32_t& busy_us);
// Closes a file channel: a saved file gets its last block, its directory
// entry (closed, with its block count) and the BAM written.
uint32_t file_close(Drive1541& drive, int channel);
