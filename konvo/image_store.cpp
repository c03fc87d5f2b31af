#include "konvo/image_store.h"

#include <cstdlib>
#include <cstring>

unsigned char* D64IMAGE1 = nullptr;
unsigned char* D64IMAGE2 = nullptr;
unsigned char* D64IMAGE3 = nullptr;

namespace {

// One byte more than a bank uses, as the store has always allocated.
constexpr size_t kBankAllocation = kBankBytes + 1;

// Offsets above this are refused. Offsets from the image end up to it are
// accepted: the bytes land in bank 3's tail and are never written out.
constexpr uint32_t kOffsetBound = 180000;

constexpr int kLastTrack = 35;

struct Zone {
    int first_track;
    uint32_t bytes_per_track;
    uint32_t base;  // bytes of all tracks of the zones before
};

// Searched from the last zone down. The last zone's formula also gives the
// offset shown in the Offset Error for tracks 36-63.
constexpr Zone ZONES[] = {
    {1, 21 * 256, 0},
    {18, 19 * 256, 91392},
    {25, 18 * 256, 125440},
    {31, 17 * 256, 153088},
};

// Base offset of a track. Track 0 comes out of the first zone's formula in
// unsigned arithmetic as 0 - 5376, which the Offset Error shows as negative.
uint32_t track_base(int track)
{
    for (int z = 3; z > 0; z--) {
        if (track >= ZONES[z].first_track)
            return ZONES[z].base + uint32_t(track - ZONES[z].first_track) * ZONES[z].bytes_per_track;
    }
    return uint32_t(track - 1) * ZONES[0].bytes_per_track;
}

}  // namespace

bool allocate_banks()
{
    D64IMAGE1 = static_cast<unsigned char*>(std::malloc(kBankAllocation));
    if (!D64IMAGE1) return false;
    D64IMAGE2 = static_cast<unsigned char*>(std::malloc(kBankAllocation));
    if (!D64IMAGE2) return false;
    D64IMAGE3 = static_cast<unsigned char*>(std::malloc(kBankAllocation));
    return D64IMAGE3 != nullptr;
}

void clear_banks()
{
    std::memset(D64IMAGE1, kUnwrittenByte, kBankBytes);
    std::memset(D64IMAGE2, kUnwrittenByte, kBankBytes);
    std::memset(D64IMAGE3, kUnwrittenByte, kBankBytes);
}

void release_banks()
{
    std::free(D64IMAGE1);
    std::free(D64IMAGE2);
    std::free(D64IMAGE3);
    D64IMAGE1 = D64IMAGE2 = D64IMAGE3 = nullptr;
}

bool calc_offset(int track, int sector, uint32_t& d64_offset)
{
    d64_offset = track_base(track) + uint32_t(sector) * 256;
    return track >= 1 && track <= kLastTrack && d64_offset <= kOffsetBound;
}

void write_byte(char kar, uint32_t d64_offset)
{
    if (d64_offset < kBankBytes)
        D64IMAGE1[d64_offset] = static_cast<unsigned char>(kar);
    else if (d64_offset < 2 * kBankBytes)
        D64IMAGE2[d64_offset - kBankBytes] = static_cast<unsigned char>(kar);
    else if (d64_offset < 3 * kBankBytes)
        D64IMAGE3[d64_offset - 2 * kBankBytes] = static_cast<unsigned char>(kar);
}

void write_bytes(const unsigned char* bytes, uint32_t count, uint32_t d64_offset)
{
    for (uint32_t k = 0; k < count; k++) write_byte(char(bytes[k]), d64_offset + k);
}

void fill_bytes(char kar, uint32_t count, uint32_t d64_offset)
{
    for (uint32_t k = 0; k < count; k++) write_byte(kar, d64_offset + k);
}
