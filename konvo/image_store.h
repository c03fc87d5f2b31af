// SPDX-License-Identifier: GPL-3.0-or-later
// The image store: the D64 image assembled a few tracks at a time in a
// small window and written out as the window fills, under the output's
// temporary name, with what the set said about each sector kept for the
// Q64 file. Tracks come in order as records name them; a track passed by
// is written with its sectors so far, and a record that comes back to a
// track already written is put into the file where that sector lies.
// Every sector ends up defined: by its last record, or as 256 bytes 0x47
// where no record gave it (a record that stops short leaves the rest as it
// was).
#pragma once

#include <cstdint>

constexpr uint32_t kSectorBytes = 256;
constexpr int kSectorCount = 683;
constexpr uint32_t kImageBytes = kSectorCount * kSectorBytes;  // 174848
constexpr unsigned char kUnwrittenByte = 0x47;  // what a sector no record gave holds
constexpr uint32_t kStoreWindowBytes = 4 * 21 * kSectorBytes;  // four of the longest tracks

// What the last record for a sector did with it.
enum class SectorState : uint8_t {
    unnamed,      // no record named it
    clean,        // exactly its 256 bytes
    stops_short,  // a run-length record that coded fewer than 256 bytes
    runs_over,    // a run-length record that coded more; the excess is dropped
    cut_off,      // the set ends inside its record
};

struct ImageStore {
    SectorState state[kSectorCount];
    uint32_t coded[kSectorCount];         // bytes its last record coded, for the messages
    unsigned char checksum[kSectorCount];  // exclusive-or of its 256 bytes, once its track is done
    unsigned char window[kStoreWindowBytes];
    uint32_t window_offset;  // image offset of window[0]
    uint32_t window_bytes;   // tracks up to the current one
    int current_track;       // the last track begun, 0 before the first record
    unsigned char patch[kSectorBytes];  // a sector of a track already written, while a record decodes into it
    int patch_index;                     // its sector index, -1 when none
    int fd;                              // the D64 output, open for reading and writing
    const char* name;                    // its name, for the messages
};

// Image offset of the first byte of `sector` on `track` (the low six bits
// of a record's track byte), in `d64_offset`. False when the disk has no
// such sector: track 0, tracks 36-63, or a sector past its track's last.
bool calc_offset(int track, int sector, uint32_t& d64_offset);

// Track and sector of a sector index (0 to 682).
void place_of_index(int index, int& track, int& sector);

// Readies the store to write the D64 image to `fd`; every sector unnamed.
void open_store(ImageStore& store, int fd, const char* name);

// Where a record for `track` (1-35) and the sector at image offset
// `d64_offset` decodes its 256 bytes to; the caller then calls
// sector_decoded. Passes on to that track first when it lies ahead.
unsigned char* sector_for_record(ImageStore& store, int track, uint32_t d64_offset);
void sector_decoded(ImageStore& store, int track, uint32_t d64_offset);

// Ends the image: every track not yet done is written, its sectors that no
// record gave as 256 bytes 0x47. A failed write ends the run with a message.
void close_store(ImageStore& store);

// True when the last record for the sector gave exactly its 256 bytes.
inline bool sector_clean(const ImageStore& store, int index)
{
    return store.state[index] == SectorState::clean;
}
