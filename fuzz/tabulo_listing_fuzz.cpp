// SPDX-License-Identifier: GPL-3.0-or-later
// tabulo's listing of arbitrary image bytes, compared with a plain model of
// the listing rules. The input is the directory track (track 18, 19 sectors)
// of an otherwise empty image; with bit 0 of its first byte set the image is
// cut short at a point given by the next two bytes, as a file that shrank
// after its length was checked would be.
//
// Input: flags, cut (2 bytes, little-endian), then up to 4864 bytes of
// track 18, the rest zero.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tabulo/directory_track.h"
#include "tabulo/directory_walk.h"
#include "tabulo/listing.h"

namespace {

constexpr size_t kImageBytes = 174848;
constexpr size_t kTrack18 = 357 * 256;
constexpr size_t kTrack18Bytes = 19 * 256;

// The byte at `offset` of an image of `length` bytes; 0 past its end.
int byte_at(const std::vector<uint8_t>& image, size_t length, size_t offset)
{
    return offset < length ? image[offset] : 0;
}

int filtered(int b)
{
    if (b >= 0x61 && b <= 0x7A) b -= 0x20;
    if (b > 0x5D || (b >= 0x01 && b <= 0x1F)) b = 0x20;
    return b;
}

// The listing as the rules give it: header, then the walk along track 18,
// each sector at most once, ending at a used entry whose first shown byte
// is zero.
std::string model_listing(const std::vector<uint8_t>& image, size_t length, const char* name)
{
    static const char* const types[16] = {"DEL", "SEQ", "PRG", "USR", "REL", "EL?", "EQ?", "RG?",
                                          "SR?", "EL?", "L??", "Q??", "G?B", "R?L", "L?O", "H?C"};
    std::string out = std::string(name) + ":\n\n    ";
    for (int i = 0; i < 23; i++) {
        int b = byte_at(image, length, kTrack18 + 0x90 + i);
        if (b == 0xA0) out += ' ';
        else if (b < 0x20 || (b >= 0x7F && b <= 0x9F)) out += cp437_to_utf8(uint8_t(b));  // controls as glyphs
        else out += char(b);
    }
    out += "\n";
    int t = byte_at(image, length, kTrack18), s = byte_at(image, length, kTrack18 + 1);
    if (t != 18 || s > 18 || s == 0) t = 18, s = 1;
    bool seen[19] = {};
    while (t == 18 && s <= 18 && !seen[s]) {
        seen[s] = true;
        const size_t sector = kTrack18 + size_t(s) * 256;
        t = byte_at(image, length, sector);
        s = byte_at(image, length, sector + 1);
        for (int e = 0; e < 8; e++) {
            const size_t entry = sector + 32 * e;
            const int type = byte_at(image, length, entry + 2);
            if (type == 0) continue;
            if (filtered(byte_at(image, length, entry + 5)) == 0) return out;
            const int blocks = int16_t(byte_at(image, length, entry + 30) | byte_at(image, length, entry + 31) << 8);
            char count[16];
            std::snprintf(count, sizeof count, "%3d    ", blocks);
            out += count;
            for (int i = 0; i < 19; i++) {
                int b = filtered(byte_at(image, length, entry + 5 + i));
                out += char(b == 0 ? ' ' : b);
            }
            out += (type & 0xF0) == 0 ? "*" : " ";
            out += types[type & 0x0F];
            if (type & 0x40) out += "<";
            out += "\n";
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The listing also goes to standard output; only the copy is compared.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    std::vector<uint8_t> image(kImageBytes, 0);
    std::memcpy(image.data() + kTrack18, data + 3, std::min(size - 3, kTrack18Bytes));
    size_t length = kImageBytes;
    if (data[0] & 1) length = kTrack18 - 1 + (data[1] | data[2] << 8) % (kTrack18Bytes + 2);

    FILE* image_file = fmemopen(image.data(), length, "rb");
    if (!image_file) std::abort();

    char* copy_text = nullptr;
    size_t copy_size = 0;
    FILE* copy = open_memstream(&copy_text, &copy_size);
    const ListingOut out{copy, false};
    DirectoryTrack directory;
    read_directory_track(image_file, directory);
    int16_t track = 0, sector = 0;
    read_first_link(directory, track, sector);
    list_header(directory, "IMAGE.D64", out);
    list_directory(directory, track, sector, out);
    std::fclose(copy);
    std::fclose(image_file);

    const std::string got(copy_text, copy_size);
    std::free(copy_text);
    const std::string want = model_listing(image, length, "IMAGE.D64");
    if (got != want) {
        std::fprintf(stderr, "listing differs from the model\n--- got\n%s\n--- want\n%s\n", got.c_str(), want.c_str());
        std::abort();
    }
    return 0;
}
