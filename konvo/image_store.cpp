#include "konvo/image_store.h"

#include <cstring>

namespace {

constexpr int kLastTrack = 35;

// Per track: the sector index of its sector 0 and its number of sectors
// (21 on tracks 1-17, 19 on 18-24, 18 on 25-30, 17 on 31-35).
struct TrackPlace {
    int16_t first_index;
    int16_t sectors;
};

constexpr TrackPlace track_place(int track)
{
    int index = 0;
    for (int t = 1; t < track; t++) index += t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    return {int16_t(index), int16_t(track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17)};
}

template <int... Tracks>
struct PlaceTable {
    TrackPlace places[sizeof...(Tracks) + 1] = {{0, 0}, track_place(Tracks)...};
};

constexpr PlaceTable<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                     27, 28, 29, 30, 31, 32, 33, 34, 35>
    PLACES;

static_assert(PLACES.places[35].first_index + PLACES.places[35].sectors == kSectorCount, "683 sectors");

}  // namespace

void clear_store(ImageStore& store)
{
    std::memset(store.state, int(SectorState::unnamed), sizeof store.state);
}

bool calc_offset(int track, int sector, uint32_t& d64_offset)
{
    d64_offset = 0;
    if (track < 1 || track > kLastTrack) return false;
    const TrackPlace& place = PLACES.places[track];
    if (sector < 0 || sector >= place.sectors) return false;
    d64_offset = uint32_t(place.first_index + sector) * kSectorBytes;
    return true;
}

void fill_unnamed(ImageStore& store)
{
    for (int i = 0; i < kSectorCount; i++)
        if (store.state[i] == SectorState::unnamed)
            std::memset(store.bytes + uint32_t(i) * kSectorBytes, kUnwrittenByte, kSectorBytes);
}
