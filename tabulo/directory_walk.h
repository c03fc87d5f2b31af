// SPDX-License-Identifier: GPL-3.0-or-later
// Printing the directory of an image from its directory track: the header
// from the BAM sector, then one line for each file, sector after sector
// along the chain on the directory track.
#pragma once

#include <cstdint>

#include "tabulo/directory_track.h"
#include "tabulo/listing.h"

// The link to the first directory sector, bytes 0 and 1 of the BAM sector.
void read_first_link(const DirectoryTrack& track, int16_t& track_buf, int16_t& sect_buf);

// "NAME:", an empty line, then four spaces and the 23 bytes of disk name,
// ID and DOS type, 0xA0 fill bytes shown as spaces.
void list_header(const DirectoryTrack& track, const char* name, const ListingOut& out);

// The entry lines, starting at the first link (a link off the directory
// track, or to the BAM itself, starts at track 18, sector 1). The walk
// follows links within track 18, lists each sector at most once, and ends at
// the first used entry whose name starts with a zero byte.
void list_directory(const DirectoryTrack& track, int16_t track_buf, int16_t sect_buf, const ListingOut& out);
