// The image store: the whole D64 image assembled in memory, with what the
// set said about each sector, before anything is written. Every sector
// ends up defined: by its last record, or as 256 bytes 0x47 where no
// record gave it (a record that stops short leaves the rest as it was).
#pragma once

#include <cstdint>

constexpr uint32_t kSectorBytes = 256;
constexpr int kSectorCount = 683;
constexpr uint32_t kImageBytes = kSectorCount * kSectorBytes;  // 174848
constexpr unsigned char kUnwrittenByte = 0x47;  // what a sector no record gave holds

// What the last record for a sector did with it.
enum class SectorState : uint8_t {
    unnamed,      // no record named it
    clean,        // exactly its 256 bytes
    stops_short,  // a run-length record that coded fewer than 256 bytes
    runs_over,    // a run-length record that coded more; the excess is dropped
    cut_off,      // the set ended inside its record
};

struct ImageStore {
    unsigned char bytes[kImageBytes];
    SectorState state[kSectorCount];
    uint32_t coded[kSectorCount];  // bytes its last record coded, for the messages
};

// Marks every sector unnamed; the bytes are set as records come.
void clear_store(ImageStore& store);

// Image offset of the first byte of `sector` on `track` (the low six bits
// of a record's track byte), in `d64_offset`. False when the disk has no
// such sector: track 0, tracks 36-63, or a sector past its track's last.
bool calc_offset(int track, int sector, uint32_t& d64_offset);

// Gives every sector that no record named its 256 bytes 0x47.
void fill_unnamed(ImageStore& store);

// True when the last record for the sector gave exactly its 256 bytes.
inline bool sector_clean(const ImageStore& store, int index)
{
    return store.state[index] == SectorState::clean;
}
