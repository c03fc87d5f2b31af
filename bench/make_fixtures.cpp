// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the benchmarks' inputs into a folder, each Zipcode set beside the
// image it was made from (NAME.d64 and 1!NAME to 4!NAME), cut as Zipcode
// cuts a disk: tracks 1-8, 9-16, 17-25 and 26-35.
//  - full: a disk whose directory holds all 144 entries (tabulo's input too);
//  - literal: every sector of random bytes, nothing to compress, so every
//    record is a literal one;
//  - disk: a disk like one in use: a program, a text file, a picture and a
//    table file filling about two thirds of it, each sector's record of the
//    kind that suits it with the least used byte as its escape, the sectors
//    of each track in the interleaved order a drive reads them.
//
//   bench_fixtures FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/support/run_program.h"
#include "tests/support/zipcode_writer.h"

namespace {

uint32_t next_random(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

std::vector<uint8_t> full_image()
{
    D64Builder b("FULL DIRECTORY", "FD");
    for (int f = 0; f < 144; f++)
        if (!b.add_file("FILE " + std::to_string(f), f % 2 ? kFileSeq : kFilePrg, 1 + f % 3)) return {};
    return b.image();
}

std::vector<uint8_t> literal_image()
{
    std::vector<uint8_t> image(static_cast<size_t>(kD64Size));
    uint32_t state = 0x2545F491;
    for (uint8_t& byte : image) byte = uint8_t(next_random(state) >> 11);
    return image;
}

// Machine code: mostly varied bytes, with runs of NOPs and zeroed tables.
std::vector<uint8_t> program_bytes(size_t size, uint32_t state)
{
    std::vector<uint8_t> data;
    while (data.size() < size) {
        const uint32_t r = next_random(state);
        if (r % 23 == 0)
            data.insert(data.end(), 8 + r % 40, r % 2 ? 0xEA : 0x00);
        else
            data.push_back(uint8_t(r >> 9));
    }
    data.resize(size);
    return data;
}

// Text: words of letters between spaces, lines ending in carriage returns.
std::vector<uint8_t> text_bytes(size_t size, uint32_t state)
{
    std::vector<uint8_t> data;
    while (data.size() < size) {
        const uint32_t r = next_random(state);
        const int word = 1 + int(r % 9);
        for (int i = 0; i < word; i++) data.push_back(uint8_t('A' + (next_random(state) >> 7) % 26));
        data.push_back(r % 11 == 0 ? 0x0D : 0x20);
    }
    data.resize(size);
    return data;
}

// A hires picture: blank stretches, repeated patterns and detailed parts.
std::vector<uint8_t> picture_bytes(size_t size, uint32_t state)
{
    std::vector<uint8_t> data;
    while (data.size() < size) {
        const uint32_t r = next_random(state);
        const size_t length = 16 + r % 200;
        for (size_t i = 0; i < length; i++) {
            switch (r % 3) {
            case 0: data.push_back(0x00); break;
            case 1: data.push_back(i % 2 ? 0x55 : 0xAA); break;
            default: data.push_back(uint8_t(next_random(state) >> 13)); break;
            }
        }
    }
    data.resize(size);
    return data;
}

std::vector<uint8_t> disk_image()
{
    D64Builder b("GAMES AND TOOLS", "GT");
    const size_t block = 254;
    bool ok = b.add_file_data("ADVENTURE", kFilePrg, program_bytes(160 * block, 11)) &&
              b.add_file_data("STORY", kFileSeq, text_bytes(90 * block, 22)) &&
              b.add_file_data("PICTURE", kFilePrg, picture_bytes(40 * block, 33)) &&
              b.add_file_data("LEVELS", kFileUsr, program_bytes(150 * block, 44));
    return ok ? b.image() : std::vector<uint8_t>{};
}

// The least used byte of a sector: the escape that costs the fewest items.
uint8_t least_used_byte(const std::vector<uint8_t>& image, int track, int sector)
{
    int counts[256] = {};
    const uint8_t* data = image.data() + d64_offset_of_index(sector_index(track, sector));
    for (int i = 0; i < kSectorBytes; i++) counts[data[i]]++;
    int best = 0;
    for (int b = 1; b < 256; b++)
        if (counts[b] < counts[best]) best = b;
    return uint8_t(best);
}

// Every track's sectors at an interleave of 10 (0, 10, 20, 1, 11, ...).
std::vector<ZipSector> drive_order(const std::vector<uint8_t>& image)
{
    std::vector<ZipSector> records;
    for (int t = kFirstTrack; t <= kLastTrack; t++)
        for (int start = 0; start < 10; start++)
            for (int s = start; s < calcsectors(t); s += 10)
                records.push_back({t, s, ZipKind::automatic, least_used_byte(image, t, s)});
    return records;
}

bool write_set(const std::string& dir, const std::string& name, const std::vector<uint8_t>& image,
               const std::vector<ZipSector>& records)
{
    if (image.empty()) {
        std::fprintf(stderr, "bench_fixtures: the files of %s do not fit\n", name.c_str());
        return false;
    }
    write_file(dir + "/" + name + ".d64", std::string(image.begin(), image.end()));
    ZipcodeSet set;
    set.stream = zipcode_stream(image, records);
    // The first record of tracks 9, 17 and 26 begins files 2, 3 and 4.
    for (int track : {9, 17, 26})
        for (size_t i = 0; i < records.size(); i++)
            if (records[i].track == track) {
                set.cuts.push_back(set.stream.record_starts[i]);
                break;
            }
    return set.stream.ok && write_zipcode_set(dir, name, set);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_fixtures FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> disk = disk_image();
    return write_set(dir, "full", full_image(), all_sectors()) &&
                   write_set(dir, "literal", literal_image(), all_sectors(ZipKind::literal)) &&
                   write_set(dir, "disk", disk, drive_order(disk))
               ? 0
               : 1;
}
