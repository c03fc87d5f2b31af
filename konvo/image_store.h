// The image store: the whole D64 image assembled in memory in three banks of
// 64 KiB before anything is written. Bank 1 holds image offsets 0-65535,
// bank 2 65536-131071, bank 3 131072-196607; only offsets up to 174847 are
// part of the image, the rest of bank 3 catches run-length records that run
// on past the last sector.
#pragma once

#include <cstdint>

constexpr uint32_t kBankBytes = 65536;
constexpr uint32_t kImageBytes = 174848;         // 683 sectors of 256 bytes
constexpr uint32_t kLastBankImageBytes = 43776;  // kImageBytes - 2 * kBankBytes
constexpr unsigned char kUnwrittenByte = 0x47;   // what a sector no record names holds

extern unsigned char* D64IMAGE1;
extern unsigned char* D64IMAGE2;
extern unsigned char* D64IMAGE3;

// Allocates the three banks in order 1, 2, 3; false when one cannot be had.
bool allocate_banks();

// Sets every byte of the banks to kUnwrittenByte.
void clear_banks();

// Frees the banks; safe to call when none or only some were allocated.
void release_banks();

// Image offset of the first byte of `sector` on `track` (the low six bits of
// a record's track byte), in `d64_offset`. The sector is not checked against
// the track's sector count, so a record may name a sector past the end of
// its track. Track 0, tracks 36-63 and offsets above 180000 have no place in
// the image: false, with the computed offset left in `d64_offset` for the
// caller's message.
bool calc_offset(int track, int sector, uint32_t& d64_offset);

// Stores `kar` at image offset `d64_offset`; offsets beyond bank 3 are dropped.
void write_byte(char kar, uint32_t d64_offset);

// Stores `count` bytes from `bytes` (or `count` times `kar`) at consecutive
// offsets from `d64_offset`, as that many write_byte calls would.
void write_bytes(const unsigned char* bytes, uint32_t count, uint32_t d64_offset);
void fill_bytes(char kar, uint32_t count, uint32_t d64_offset);
