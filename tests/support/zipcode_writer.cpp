// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/zipcode_writer.h"

#include <cstdio>

#include "image/geometry.h"

namespace {

constexpr int kFillKind = 0x40;
constexpr int kRunLengthKind = 0x80;
constexpr int kMaxRun = 255;

bool all_equal(const uint8_t* data)
{
    for (int i = 1; i < kSectorBytes; i++)
        if (data[i] != data[0]) return false;
    return true;
}

bool save(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

std::string literal_record(int track, int sector, const uint8_t* data)
{
    std::string r = {char(track), char(sector)};
    r.append(reinterpret_cast<const char*>(data), kSectorBytes);
    return r;
}

std::string fill_record(int track, int sector, uint8_t value)
{
    return {char(kFillKind | track), char(sector), char(value)};
}

std::string run_length_record(int track, int sector, const uint8_t* data, uint8_t escape)
{
    std::string items;
    for (int i = 0; i < kSectorBytes;) {
        int run = 1;
        while (i + run < kSectorBytes && run < kMaxRun && data[i + run] == data[i]) run++;
        if (run >= 4 || data[i] == escape) {
            items += {char(escape), char(run), char(data[i])};
            i += run;
        } else {
            items += char(data[i]);
            i++;
        }
    }
    if (items.size() > 255) return "";
    return raw_run_length_record(kRunLengthKind | track, sector, int(items.size()), escape, items);
}

std::string raw_run_length_record(int track_byte, int sector, int count, uint8_t escape,
                                  const std::string& items)
{
    std::string r = {char(track_byte), char(sector), char(count), char(escape)};
    return r + items;
}

void ZipcodeStream::add_record(const std::string& record)
{
    record_starts.push_back(bytes.size());
    bytes += record;
}

void ZipcodeStream::add_sector(const std::vector<uint8_t>& image, const ZipSector& record)
{
    const uint8_t* data = image.data() + d64_offset_of_index(sector_index(record.track, record.sector));
    std::string coded;
    switch (record.kind) {
    case ZipKind::literal:
        coded = literal_record(record.track, record.sector, data);
        break;
    case ZipKind::fill:
        if (all_equal(data)) coded = fill_record(record.track, record.sector, data[0]);
        break;
    case ZipKind::run_length:
        coded = run_length_record(record.track, record.sector, data, record.escape);
        break;
    case ZipKind::automatic:
        if (all_equal(data))
            coded = fill_record(record.track, record.sector, data[0]);
        else
            coded = run_length_record(record.track, record.sector, data, record.escape);
        if (coded.empty()) coded = literal_record(record.track, record.sector, data);
        break;
    }
    if (coded.empty()) ok = false;
    add_record(coded);
}

std::vector<ZipSector> all_sectors(ZipKind kind, uint8_t escape)
{
    std::vector<ZipSector> records;
    for (int t = kFirstTrack; t <= kLastTrack; t++)
        for (int s = 0; s < calcsectors(t); s++) records.push_back({t, s, kind, escape});
    return records;
}

ZipcodeStream zipcode_stream(const std::vector<uint8_t>& image, const std::vector<ZipSector>& records)
{
    ZipcodeStream stream;
    for (const ZipSector& record : records) stream.add_sector(image, record);
    return stream;
}

std::vector<std::string> zipcode_files(const ZipcodeSet& set)
{
    const ZipcodeStream& stream = set.stream;
    std::vector<size_t> cuts = set.cuts;
    if (cuts.empty()) {
        size_t n = stream.record_starts.size();
        for (size_t q = 1; q <= 3; q++)
            cuts.push_back(n ? stream.record_starts[n * q / 4] : 0);
    }
    std::vector<std::string> files(4);
    size_t from = 0;
    for (int f = 0; f < 4; f++) {
        size_t to = f < 3 ? cuts[f] : stream.bytes.size();
        files[f] = set.lead[f];
        if (f == 0) files[f] += {char(set.id1), char(set.id2)};
        files[f] += stream.bytes.substr(from, to - from);
        from = to;
    }
    return files;
}

bool write_zipcode_set(const std::string& dir, const std::string& base, const ZipcodeSet& set)
{
    std::vector<std::string> files = zipcode_files(set);
    for (int f = 0; f < 4; f++) {
        std::string name = dir + "/" + char('1' + f) + "!" + base;
        if (!save(name, files[f])) return false;
    }
    return true;
}
