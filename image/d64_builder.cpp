// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/d64_builder.h"

#include <cstdio>
#include <cstring>

#include "image/geometry.h"
#include "image/bam_layout.h"

namespace {

constexpr int kEntriesPerSector = 8;
constexpr int kEntrySize = 32;
constexpr int kDataBytesPerBlock = 254;  // a block's first two bytes are the link
constexpr int kSideSectorPairs = 120;

// The directory grows through track 18 with an interleave of 3, as the
// drive's DOS lays it out.
constexpr int kDirectoryOrder[18] = {1, 4, 7, 10, 13, 16, 2, 5, 8, 11, 14, 17, 3, 6, 9, 12, 15, 18};

// Data goes to the tracks nearest the directory first.
constexpr int kDataTrackOrder[34] = {17, 19, 16, 20, 15, 21, 14, 22, 13, 23, 12, 24, 11, 25, 10, 26, 9,
                                     27, 8,  28, 7,  29, 6,  30, 5,  31, 4,  32, 3,  33, 2,  34, 1,  35};
constexpr int kDataInterleave = 10;

void put_padded(uint8_t* dst, const std::string& text, int width)
{
    for (int i = 0; i < width; i++)
        dst[i] = i < int(text.size()) ? uint8_t(text[i]) : 0xA0;
}

std::vector<uint8_t> pattern_bytes(const std::string& name, int blocks)
{
    std::vector<uint8_t> data(size_t(blocks) * kDataBytesPerBlock);
    uint32_t seed = 2166136261u;
    for (char c : name) seed = (seed ^ uint8_t(c)) * 16777619u;
    for (auto& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return data;
}

}  // namespace

D64Builder::D64Builder(const std::string& name, const std::string& id) : image_(kD64Size, 0)
{
    uint8_t* b = bam();
    b[0] = 18;
    b[1] = 1;
    b[2] = 0x41;  // DOS version 'A'
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        uint8_t* e = b + kBamEntrySize * t;
        int n = calcsectors(t);
        e[0] = uint8_t(n);
        uint32_t bits = (1u << n) - 1;
        e[1] = uint8_t(bits);
        e[2] = uint8_t(bits >> 8);
        e[3] = uint8_t(bits >> 16);
    }
    put_padded(b + kBamNameOffset, name, 16);
    b[0xA0] = 0xA0;
    b[0xA1] = 0xA0;
    put_padded(b + kBamIdOffset, id, 2);
    b[0xA4] = 0xA0;
    b[0xA5] = '2';
    b[0xA6] = 'A';
    for (int i = 0xA7; i <= 0xAA; i++) b[i] = 0xA0;

    mark_used(18, 0);
    mark_used(18, 1);
    dir_sectors_[0] = 1;
    dir_sector_count_ = 1;
    uint8_t* first = sector(18, 1);
    first[0] = 0;
    first[1] = 0xFF;
}

uint8_t* D64Builder::sector(int track, int sector)
{
    return image_.data() + d64_offset_of_index(sector_index(track, sector));
}

const uint8_t* D64Builder::bam() const
{
    return image_.data() + d64_offset_of_index(sector_index(18, 0));
}

bool D64Builder::sector_free(int track, int sector) const
{
    const uint8_t* e = bam() + kBamEntrySize * track;
    return (e[1 + sector / 8] >> (sector % 8)) & 1;
}

void D64Builder::mark_used(int track, int sector)
{
    if (!sector_free(track, sector)) return;
    uint8_t* e = bam() + kBamEntrySize * track;
    e[1 + sector / 8] &= uint8_t(~(1u << (sector % 8)));
    e[0]--;
}

int D64Builder::free_blocks() const
{
    int sum = 0;
    for (int t = kFirstTrack; t <= kLastTrack; t++)
        if (t != kDirectoryTrack) sum += bam()[kBamEntrySize * t];
    return sum;
}

bool D64Builder::allocate_data_block(int& track, int& sector)
{
    // Continue on the current track with the interleave, else the next track
    // in order that has room.
    static_assert(sizeof(kDataTrackOrder) / sizeof(int) == 34, "every track but 18");
    int start = -1;
    for (int i = 0; i < 34; i++)
        if (kDataTrackOrder[i] == track) start = i;
    for (int step = 0; step < 34; step++) {
        int i = start < 0 ? step : (start + step) % 34;
        int t = kDataTrackOrder[i];
        int n = calcsectors(t);
        int first = (t == track) ? (sector + kDataInterleave) % n : 0;
        for (int k = 0; k < n; k++) {
            int s = (first + k) % n;
            if (sector_free(t, s)) {
                track = t;
                sector = s;
                mark_used(t, s);
                return true;
            }
        }
    }
    return false;
}

uint8_t* D64Builder::new_entry()
{
    int slot = entry_count_ % kEntriesPerSector;
    int index = entry_count_ / kEntriesPerSector;
    if (index >= 18) return nullptr;
    if (index == dir_sector_count_) {
        int s = kDirectoryOrder[index];
        if (!sector_free(18, s)) return nullptr;
        mark_used(18, s);
        uint8_t* prev = sector(18, dir_sectors_[index - 1]);
        prev[0] = 18;
        prev[1] = uint8_t(s);
        uint8_t* fresh = sector(18, s);
        std::memset(fresh, 0, kSectorBytes);
        fresh[0] = 0;
        fresh[1] = 0xFF;
        dir_sectors_[index] = s;
        dir_sector_count_++;
    }
    entry_count_++;
    return sector(18, dir_sectors_[index]) + kEntrySize * slot;
}

uint8_t* D64Builder::entry(int n)
{
    if (n < 0 || n >= entry_count_) return nullptr;
    return sector(18, dir_sectors_[n / kEntriesPerSector]) + kEntrySize * (n % kEntriesPerSector);
}

bool D64Builder::add_file(const std::string& name, uint8_t type, int blocks)
{
    if (blocks < 1) blocks = 1;
    return add_file_data(name, type, pattern_bytes(name, blocks));
}

bool D64Builder::add_file_data(const std::string& name, uint8_t type, const std::vector<uint8_t>& data)
{
    const std::vector<uint8_t> saved = image_;
    const int saved_entries = entry_count_;
    const int saved_dir_count = dir_sector_count_;
    auto fail = [&] {
        image_ = saved;
        entry_count_ = saved_entries;
        dir_sector_count_ = saved_dir_count;
        return false;
    };

    uint8_t* e = new_entry();
    if (!e) return fail();
    int blocks = data.empty() ? 1 : int((data.size() + kDataBytesPerBlock - 1) / kDataBytesPerBlock);
    int track = 0, sec = 0;
    int first_track = 0, first_sector = 0;
    uint8_t* prev = nullptr;
    for (int b = 0; b < blocks; b++) {
        if (!allocate_data_block(track, sec)) return fail();
        if (prev) {
            prev[0] = uint8_t(track);
            prev[1] = uint8_t(sec);
        } else {
            first_track = track;
            first_sector = sec;
        }
        uint8_t* blk = sector(track, sec);
        std::memset(blk, 0, kSectorBytes);
        size_t from = size_t(b) * kDataBytesPerBlock;
        size_t n = data.size() > from ? data.size() - from : 0;
        if (n > size_t(kDataBytesPerBlock)) n = kDataBytesPerBlock;
        if (n) std::memcpy(blk + 2, data.data() + from, n);
        blk[0] = 0;
        blk[1] = uint8_t(n + 1);  // index of the last byte used
        prev = blk;
    }
    e = entry(entry_count_ - 1);  // the allocation may not move it, but stay safe
    e[2] = type;
    e[3] = uint8_t(first_track);
    e[4] = uint8_t(first_sector);
    put_padded(e + 5, name, 16);
    e[30] = uint8_t(blocks);
    e[31] = uint8_t(blocks >> 8);
    return true;
}

bool D64Builder::add_rel_file(const std::string& name, int record_length, int blocks, bool locked)
{
    if (blocks < 1) blocks = 1;
    if (blocks > kSideSectorPairs) return false;
    if (!add_file(name, uint8_t(kFileRel | (locked ? kFileLocked : 0)), blocks)) return false;
    uint8_t* e = entry(entry_count_ - 1);
    int track = e[3], sec = e[4];
    int side_track = track, side_sector = sec;
    // Walk the chain to the last block so the side sector lands after it.
    std::vector<std::pair<int, int>> chain;
    for (int t = track, s = sec; t != 0;) {
        chain.push_back({t, s});
        const uint8_t* blk = sector(t, s);
        t = blk[0];
        s = blk[1];
        side_track = chain.back().first;
        side_sector = chain.back().second;
    }
    if (!allocate_data_block(side_track, side_sector)) return false;
    uint8_t* ss = sector(side_track, side_sector);
    std::memset(ss, 0, kSectorBytes);
    ss[0] = 0;
    ss[1] = uint8_t(16 + 2 * chain.size() - 1);
    ss[2] = 0;  // side sector number
    ss[3] = uint8_t(record_length);
    ss[4] = uint8_t(side_track);
    ss[5] = uint8_t(side_sector);
    for (size_t i = 0; i < chain.size(); i++) {
        ss[16 + 2 * i] = uint8_t(chain[i].first);
        ss[17 + 2 * i] = uint8_t(chain[i].second);
    }
    e = entry(entry_count_ - 1);
    e[21] = uint8_t(side_track);
    e[22] = uint8_t(side_sector);
    e[23] = uint8_t(record_length);
    int total = blocks + 1;
    e[30] = uint8_t(total);
    e[31] = uint8_t(total >> 8);
    return true;
}

bool D64Builder::save(const std::string& path) const
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(image_.data(), 1, image_.size(), f) == image_.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}
