// SPDX-License-Identifier: GPL-3.0-or-later
#include "konvo/image_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "konvo/run_files.h"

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
static_assert(kStoreWindowBytes >= 21 * kSectorBytes, "the window holds a whole track");

[[noreturn]] void write_failed(const ImageStore& store, int error)
{
    std::printf("\nERROR: unable to write outputfile %s: %s\n\n", store.name, std::strerror(error));
    fail_run();
}

typedef uint64_t Lanes __attribute__((vector_size(16)));

Lanes lanes_at(const unsigned char* bytes)
{
    Lanes word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Exclusive-or of a sector's 256 bytes, sixteen at a time in four lanes.
unsigned char sector_checksum(const unsigned char* sector)
{
    Lanes a = {}, b = {}, c = {}, d = {};
    for (uint32_t i = 0; i < kSectorBytes; i += 4 * sizeof a) {
        a ^= lanes_at(sector + i);
        b ^= lanes_at(sector + i + 16);
        c ^= lanes_at(sector + i + 32);
        d ^= lanes_at(sector + i + 48);
    }
    const Lanes all = a ^ b ^ c ^ d;
    uint64_t folded = all[0] ^ all[1];
    folded ^= folded >> 32;
    folded ^= folded >> 16;
    folded ^= folded >> 8;
    return static_cast<unsigned char>(folded);
}

// Writes the window out whole and empties it.
void flush_window(ImageStore& store)
{
    uint32_t done = 0;
    while (done < store.window_bytes) {
        ssize_t wrote = write(store.fd, store.window + done, store.window_bytes - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) write_failed(store, wrote < 0 ? errno : ENOSPC);
        done += uint32_t(wrote);
    }
    store.window_offset += store.window_bytes;
    store.window_bytes = 0;
}

// The current track is done: its unnamed sectors get 0x47, every sector
// its checksum.
void finish_track(ImageStore& store)
{
    const TrackPlace& place = PLACES.places[store.current_track];
    for (int i = place.first_index; i < place.first_index + place.sectors; i++) {
        unsigned char* sector = store.window + (uint32_t(i) * kSectorBytes - store.window_offset);
        if (store.state[i] == SectorState::unnamed) std::memset(sector, kUnwrittenByte, kSectorBytes);
        store.checksum[i] = sector_checksum(sector);
    }
}

// Finishes the tracks from the current one up to the one before `track`
// and begins that one (36: past the last), writing the window out when the
// next track does not fit.
void pass_on_to(ImageStore& store, int track)
{
    while (store.current_track < track) {
        if (store.current_track > 0) finish_track(store);
        if (++store.current_track > kLastTrack) return;
        const uint32_t bytes = uint32_t(PLACES.places[store.current_track].sectors) * kSectorBytes;
        if (store.window_bytes + bytes > kStoreWindowBytes) flush_window(store);
        store.window_bytes += bytes;
    }
}

}  // namespace

bool calc_offset(int track, int sector, uint32_t& d64_offset)
{
    d64_offset = 0;
    if (track < 1 || track > kLastTrack) return false;
    const TrackPlace& place = PLACES.places[track];
    if (sector < 0 || sector >= place.sectors) return false;
    d64_offset = uint32_t(place.first_index + sector) * kSectorBytes;
    return true;
}

void place_of_index(int index, int& track, int& sector)
{
    track = kLastTrack;
    while (track > 1 && PLACES.places[track].first_index > index) track--;
    sector = index - PLACES.places[track].first_index;
}

void open_store(ImageStore& store, int fd, const char* name)
{
    std::memset(store.state, int(SectorState::unnamed), sizeof store.state);
    store.window_offset = store.window_bytes = 0;
    store.current_track = 0;
    store.patch_index = -1;
    store.fd = fd;
    store.name = name;
}

unsigned char* sector_for_record(ImageStore& store, int track, uint32_t d64_offset)
{
    if (track > store.current_track) pass_on_to(store, track);
    if (d64_offset >= store.window_offset) return store.window + (d64_offset - store.window_offset);
    // Written out already: the record goes on top of what the file holds.
    ssize_t got;
    do got = pread(store.fd, store.patch, kSectorBytes, off_t(d64_offset));
    while (got < 0 && errno == EINTR);
    if (got != ssize_t(kSectorBytes)) write_failed(store, got < 0 ? errno : EIO);
    store.patch_index = int(d64_offset / kSectorBytes);
    return store.patch;
}

void sector_decoded(ImageStore& store, int track, uint32_t d64_offset)
{
    const int index = int(d64_offset / kSectorBytes);
    if (store.patch_index == index) {
        store.patch_index = -1;
        store.checksum[index] = sector_checksum(store.patch);
        ssize_t wrote;
        do wrote = pwrite(store.fd, store.patch, kSectorBytes, off_t(d64_offset));
        while (wrote < 0 && errno == EINTR);
        if (wrote != ssize_t(kSectorBytes)) write_failed(store, wrote < 0 ? errno : ENOSPC);
    } else if (track < store.current_track) {
        // A track done before: its checksums are made already.
        store.checksum[index] = sector_checksum(store.window + (d64_offset - store.window_offset));
    }
}

void close_store(ImageStore& store)
{
    pass_on_to(store, kLastTrack + 1);
    flush_window(store);
}
