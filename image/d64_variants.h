// SPDX-License-Identifier: GPL-3.0-or-later
// The lengths in which D64 images are kept: 35, 40 or 42 tracks, each with
// or without one error byte per sector behind the sector data. Tracks 36 to
// 42 have 17 sectors, like the zone of tracks 31 to 35, so track 18 and
// every other track of the 35 sits at the same offset in each of them.
#pragma once

#include "image/geometry.h"

struct D64Variant {
    long length;       // file length in bytes
    int tracks;        // 35, 40 or 42
    bool error_bytes;  // one byte per sector after the data
};

constexpr int kLastExtendedTrack = 42;

constexpr D64Variant kD64Variants[] = {
    {174848, 35, false},
    {175531, 35, true},
    {196608, 40, false},
    {197376, 40, true},
    {205312, 42, false},
    {206114, 42, true},
};

// The variant of a file of `length` bytes, or nullptr when no D64 image has
// that length.
const D64Variant* d64_variant_of_length(long length);

// Sectors on the variant's tracks: 683, 768 or 802.
int d64_variant_sectors(const D64Variant& v);

// Offset of the first error byte (the end of the sector data).
long d64_error_bytes_offset(const D64Variant& v);

// Error byte of an image as the drive reports it: 0 and 1 mean no error,
// 2 to 11 the drive's errors 20 to 29.
constexpr uint8_t kErrorByteNone = 0x01;
constexpr uint8_t kErrorByteFirst = 0x02;  // error 20
constexpr uint8_t kErrorByteLast = 0x0B;   // error 29
