// SPDX-License-Identifier: GPL-3.0-or-later
// The image pair (c64diskfile) in both modes on arbitrary files, compared
// with the layouts: a read pair opens exactly when the D64 file has 174848
// bytes, takes the companion only at 2051 bytes and hands out every track's
// records from both files (or with the default status, marker and
// checksum); a write pair's files hold exactly the records put.
//
// Input: flags, the D64 length (2 bytes), the Q64 length (2 bytes), a track
// (1 byte), then bytes that fill both files (and the records written),
// repeated as often as needed.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/c64diskfile.h"
#include "image/geometry.h"

namespace {

constexpr long kD64Bytes = 174848;
constexpr long kQ64Bytes = 2051;
std::string base;

[[noreturn]] void fail(const char* what, int track = 0, int sector = 0)
{
    std::fprintf(stderr, "image pair: %s (track %d, sector %d)\n", what, track, sector);
    std::abort();
}

std::string filled(const uint8_t* fill, size_t fill_size, size_t length, size_t start)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; i++) bytes[i] = char(fill[(start + i) % fill_size]);
    return bytes;
}

void write_file(const std::string& name, const std::string& bytes)
{
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::abort();
}

std::string read_file(const std::string& name)
{
    std::string bytes;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return "<missing>";
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    std::fclose(f);
    return bytes;
}

bool present(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// A length near the one a file of the layout has, or a short one.
long chosen_length(bool exact, unsigned v, long layout)
{
    if (exact) return layout;
    if (v < 64) return long(v);
    return layout + int16_t(v) % 4;  // within three bytes either side
}

void check_track(c64diskfile& cf, int track, const std::string& d64, const std::string* q64)
{
    uint8_t buf[kTrackBufferSize + kRecordSize];
    std::memset(buf, 0xEE, sizeof buf);
    cf.gettrack(track, buf);
    for (int s = 0; s < calcsectors(track); s++) {
        const uint8_t* r = buf + s * kRecordSize;
        const int index = sector_index(track, s);
        const uint8_t* data = reinterpret_cast<const uint8_t*>(d64.data()) + d64_offset_of_index(index);
        if (r[kRecordTrack] != track || r[kRecordSector] != s) fail("record names another sector", track, s);
        if (std::memcmp(r + kRecordData, data, kSectorBytes) != 0) fail("record data differs", track, s);
        uint8_t status = kDefaultStatus, marker = kDefaultMarker, checksum = sector_checksum(data);
        if (q64) {
            const char* q = q64->data() + q64_offset_of_index(index);
            status = uint8_t(q[0]), marker = uint8_t(q[1]), checksum = uint8_t(q[2]);
        }
        if (r[kRecordStatus] != status || r[kRecordMarker] != marker || r[kRecordChecksum] != checksum)
            fail("record's companion bytes differ", track, s);
    }
    if (buf[calcsectors(track) * kRecordSize] != 0xEE) fail("gettrack wrote past its track", track);
}

void read_pair(uint8_t flags, long d64_length, long q64_length, int track, const uint8_t* fill, size_t fill_size)
{
    const std::string d64 = filled(fill, fill_size, size_t(d64_length), 0);
    const std::string q64 = filled(fill, fill_size, size_t(q64_length), 7);
    write_file(base + ".D64", d64);
    const bool with_q64 = !(flags & 4);
    if (with_q64) write_file(base + ".Q64", q64);

    c64diskfile cf(READ);
    cf.setname(base.c_str());
    const int opened = cf.open();
    if (opened != (d64_length == kD64Bytes)) fail("open's result does not follow the D64 length");
    if (opened) {
        const bool companion = with_q64 && q64_length == kQ64Bytes;
        uint8_t id1 = 0, id2 = 0;
        cf.getid(id1, id2);
        if (id1 != (companion ? uint8_t(q64[0]) : kDefaultId1) || id2 != (companion ? uint8_t(q64[1]) : kDefaultId2))
            fail("disk ID differs");
        if (flags & 8) {
            cf.positiontr(track);
            check_track(cf, track, d64, companion ? &q64 : nullptr);
        } else {
            for (int t = kFirstTrack; t <= kLastTrack; t++) check_track(cf, t, d64, companion ? &q64 : nullptr);
        }
        if (cf.open() != 0) fail("an open pair opened again");
    }
    cf.close(255);
    if (!present(base + ".D64") || (with_q64 && !present(base + ".Q64"))) fail("a read pair deleted a file");
}

void write_pair(uint8_t flags, const uint8_t* fill, size_t fill_size)
{
    c64diskfile cf(WRITE);
    cf.setname(base.c_str());
    if (cf.open() != 1) fail("a write pair did not open");
    std::string d64, q64;
    q64 += char(fill[0]);
    q64 += char(fill[1 % fill_size]);
    uint8_t buf[kTrackBufferSize];
    size_t at = 2;
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        for (int i = 0; i < calcsectors(t) * kRecordSize; i++) buf[i] = fill[at++ % fill_size];
        for (int s = 0; s < calcsectors(t); s++) {
            const uint8_t* r = buf + s * kRecordSize;
            d64.append(reinterpret_cast<const char*>(r + kRecordData), kSectorBytes);
            q64 += char(r[kRecordStatus]);
            q64 += char(r[kRecordMarker]);
            q64 += char(r[kRecordChecksum]);
        }
        cf.puttrack(t, buf);
    }
    uint8_t id1 = uint8_t(q64[0]), id2 = uint8_t(q64[1]);
    cf.putid(id1, id2);
    if (cf.writeerror() != 0) fail("a write failed");
    const int error = (flags & 16) ? 255 : 0;
    cf.close(error);
    if (error) {
        if (present(base + ".D64") || present(base + ".Q64")) fail("a failed backup left its files");
        return;
    }
    if (read_file(base + ".D64") != d64) fail("the D64 file differs from the records put");
    if (read_file(base + ".Q64") != q64) fail("the Q64 file differs from the records put");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/fuzz-image-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    base = std::string(folder) + "/PAIR";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7) return 0;
    const uint8_t flags = data[0];
    const uint8_t* fill = data + 6;
    const size_t fill_size = size - 6;
    if (flags & 32) {
        write_pair(flags, fill, fill_size);
    } else {
        const long d64_length = chosen_length(flags & 1, data[1] | data[2] << 8, kD64Bytes);
        const long q64_length = chosen_length(flags & 2, data[3] | data[4] << 8, kQ64Bytes);
        const int track = 1 + data[5] % kLastTrack;
        read_pair(flags, d64_length, q64_length, track, fill, fill_size);
    }
    unlink((base + ".D64").c_str());
    unlink((base + ".Q64").c_str());
    return 0;
}
