// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/new_disk.h"

#include <cstring>
#include <initializer_list>

#include "image/geometry.h"
#include "image/bam_layout.h"

namespace {

constexpr int kNameLength = 16;
constexpr uint8_t kPadding = 0xA0;

}  // namespace

bool mark_block_used(uint8_t* bam, int track, int sector)
{
    uint8_t* entry = bam + kBamEntrySize * track;
    const uint8_t bit = uint8_t(1u << (sector % 8));
    if (!(entry[1 + sector / 8] & bit)) return false;
    entry[1 + sector / 8] &= uint8_t(~bit);
    entry[0]--;
    return true;
}

void clear_bam_map(uint8_t* bam)
{
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        uint8_t* entry = bam + kBamEntrySize * t;
        const int sectors = calcsectors(t);
        const uint32_t bits = (1u << sectors) - 1;
        entry[0] = uint8_t(sectors);
        entry[1] = uint8_t(bits);
        entry[2] = uint8_t(bits >> 8);
        entry[3] = uint8_t(bits >> 16);
    }
}

void build_new_bam(uint8_t* bam, const uint8_t* name, int name_length, uint8_t id1, uint8_t id2)
{
    std::memset(bam, 0, kSectorBytes);
    bam[0] = kDirectoryTrack;
    bam[1] = kFirstDirectorySector;
    bam[2] = 'A';  // DOS format version
    clear_bam_map(bam);
    mark_block_used(bam, kDirectoryTrack, kBamSector);
    mark_block_used(bam, kDirectoryTrack, kFirstDirectorySector);
    std::memset(bam + kBamNameOffset, kPadding, 0xAB - kBamNameOffset);
    std::memcpy(bam + kBamNameOffset, name, size_t(name_length < kNameLength ? name_length : kNameLength));
    bam[kBamIdOffset] = id1;
    bam[kBamIdOffset + 1] = id2;
    bam[0xA5] = '2';
    bam[0xA6] = 'A';
}

void build_empty_directory(uint8_t* sector)
{
    std::memset(sector, 0, kSectorBytes);
    sector[1] = 0xFF;
}

void fill_format_buffers(DriveMemory& memory)
{
    for (int buffer : {0, 2, 3}) std::memset(buffer_bytes(memory, buffer), kFormatLeftover, 256);
}
