// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/vorlink/ops_support.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/support/run_program.h"

namespace {

const uint8_t* sector_data(const std::vector<uint8_t>& image, int track, int sector)
{
    return image.data() + d64_offset_of_index(sector_index(track, sector));
}

}  // namespace

std::vector<uint8_t> patterned_disk()
{
    D64Builder b("PATTERN DISK", "P7");
    b.add_file("FIRST", kFilePrg, 12);
    b.add_file("SECOND", kFileSeq, 30);
    b.add_file("THIRD", kFilePrg | kFileLocked, 3);
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        for (int s = 0; s < calcsectors(t); s++) {
            uint8_t* data = b.sector(t, s);
            bool empty = true;
            for (int i = 0; i < kSectorBytes; i++) empty = empty && data[i] == 0;
            if (!empty) continue;
            for (int i = 0; i < kSectorBytes; i++) data[i] = uint8_t(t * 31 + s * 7 + i * 3 + (i >> 5));
        }
    }
    return b.image();
}

std::string default_q64(const std::vector<uint8_t>& image, uint8_t id1, uint8_t id2)
{
    std::string q;
    q += char(id1);
    q += char(id2);
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        for (int s = 0; s < calcsectors(t); s++) {
            q += char(kDefaultStatus);
            q += char(kDefaultMarker);
            q += char(sector_checksum(sector_data(image, t, s)));
        }
    }
    return q;
}

uint8_t bam_id1(const std::vector<uint8_t>& image) { return sector_data(image, 18, 0)[0xA2]; }
uint8_t bam_id2(const std::vector<uint8_t>& image) { return sector_data(image, 18, 0)[0xA3]; }

std::string as_string(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

int log_count(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) n++;
    return n;
}

bool log_has(const std::vector<std::string>& lines, const std::string& text)
{
    return log_count(lines, text) > 0;
}

int log_find(const std::vector<std::string>& lines, const std::string& text, int from)
{
    for (int i = from; i < int(lines.size()); i++)
        if (lines[i].find(text) != std::string::npos) return i;
    return -1;
}

std::string directory_names(const TempDir& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.path().c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
    return joined;
}

void clean_record(const std::vector<uint8_t>& image, int track, int sector, uint8_t* record)
{
    const uint8_t* data = image.data() + d64_offset_of_index(sector_index(track, sector));
    record[kRecordTrack] = uint8_t(track);
    record[kRecordSector] = uint8_t(sector);
    record[kRecordStatus] = kDefaultStatus;
    record[kRecordMarker] = kDefaultMarker;
    std::memcpy(record + kRecordData, data, kSectorBytes);
    record[kRecordChecksum] = sector_checksum(data);
}
