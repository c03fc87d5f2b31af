// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabulo/directory_track.h"

#include <cstring>

#include "tabulo/blocks.h"

namespace {

constexpr int16_t kDirectoryTrack = 18;

}  // namespace

void read_directory_track(FILE* My_File, DirectoryTrack& track)
{
    std::memset(track.bytes, 0, sizeof track.bytes);
    const long start = long(calc_block(kDirectoryTrack, 0)) * kTrackSectorBytes;
    // Unbuffered, the one read goes straight into the track: a single
    // system call after the seek, and no copy through the stream's buffer.
    std::setvbuf(My_File, nullptr, _IONBF, 0);
    if (std::fseek(My_File, start, SEEK_SET) != 0) return;
    size_t got = 0;
    while (got < sizeof track.bytes) {
        const size_t n = std::fread(track.bytes + got, 1, sizeof track.bytes - got, My_File);
        if (n == 0) break;
        got += n;
    }
}
