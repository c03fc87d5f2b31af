// Decodes the record stream in MY_FILE into the image store.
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
// The bytes of a record go to consecutive image offsets from its sector's
// offset. A run-length record may store fewer than 256 bytes (the rest of
// the sector keeps what it held) or more (they run on into the sectors that
// follow in image order, where later records may overwrite them).
#pragma once

// Number of records in a set, counted whichever sectors they name.
constexpr int kRecordsPerSet = 683;

// Decodes exactly kRecordsPerSet records; bytes after them are not read.
// A stream that ends before the last record is complete ends the run with
// the Unexpected End Of File message; a bad track or sector number ends it
// with the Offset Error.
void decode_records();
