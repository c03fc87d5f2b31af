// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes the record stream of a set into the image store.
//
// A record is a track byte (bits 0-5 the track, bits 6-7 the kind), a sector
// byte and a body:
//   0x00-0x3F  literal     256 data bytes
//   0x40-0x7F  fill        one value, stored 256 times
//   0x80-0xFF  run-length  count N, escape E, then coded items until N coded
//                          bytes are consumed: a plain byte b != E stands for
//                          itself (1 coded byte); E, R, V stands for R copies
//                          of V (3 coded bytes). A run that starts one or two
//                          bytes before N is still read whole.
// A record's bytes go to its own sector only. A run-length record that codes
// fewer than 256 bytes leaves the rest of the sector as it was; one that
// codes more has its excess dropped; either way the sector is damaged. A
// later record for a sector replaces what an earlier one gave it.
#pragma once

#include "konvo/image_store.h"
#include "konvo/set_reader.h"

// Number of records in a set, counted whichever sectors they name.
constexpr int kRecordsPerSet = 683;

// What went wrong in the stream itself, beyond the state of each sector.
struct DecodeReport {
    int records = 0;   // records begun
    int ended_in = 0;  // number (from 1) of the record the stream ended in; 0 when it held them all
    int stray_records = 0;     // records naming no sector of the disk; their bodies are skipped
    int first_stray = 0;       // number (from 1) of the first of them, its track and sector
    int stray_track = 0, stray_sector = 0;
};

// Decodes up to kRecordsPerSet records into the store, which writes the
// D64 image as it goes; bytes after them are not read. A stream that ends
// early ends the decoding there, with what it held kept. At the end the
// store is closed: sectors that no record gave hold 0x47.
void decode_records(SetStream& stream, ImageStore& store, DecodeReport& report);
