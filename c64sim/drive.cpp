// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/drive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/geometry.h"
#include "platform/file_checks.h"
#include "image/bam_layout.h"

namespace {

// Where the disk ID sits in the BAM sector.

void take_id_from_bam(Drive& drive)
{
    const uint8_t* bam = drive.image.data() + d64_offset_of_index(sector_index(kDirectoryTrack, kBamSector));
    drive.id1 = bam[kBamIdOffset];
    drive.id2 = bam[kBamIdOffset + 1];
}

bool write_back(const Drive& drive, long offset, long length, std::string& error)
{
    FILE* f = std::fopen(drive.path.c_str(), "r+b");
    if (!f) {
        error = "cannot open " + drive.path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fseek(f, offset, SEEK_SET) == 0 &&
              std::fwrite(drive.image.data() + offset, 1, size_t(length), f) == size_t(length);
    int saved = errno;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) error = "cannot write " + drive.path + ": " + std::strerror(saved ? saved : errno);
    return ok;
}

}  // namespace

bool drive_insert_file(Drive& drive, const std::string& path, std::string& error)
{
    // Only a plain file can hold an image; a FIFO would block the open.
    FILE* f = open_regular_file(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path + ": " + (errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return false;
    }
    std::vector<uint8_t> image(kD64Size + 1);
    size_t n = std::fread(image.data(), 1, image.size(), f);
    std::fclose(f);
    if (n != size_t(kD64Size)) {
        error = path + " is not a D64 image (" + std::to_string(kD64Size) + " bytes)";
        return false;
    }
    image.resize(kD64Size);
    drive.image = image;
    drive.path = path;
    take_id_from_bam(drive);
    return true;
}

void drive_insert_image(Drive& drive, const std::vector<uint8_t>& image)
{
    drive.image = image;
    drive.image.resize(kD64Size);
    drive.path.clear();
    take_id_from_bam(drive);
}

void drive_read_record(const Drive& drive, int track, int sector, uint8_t* record)
{
    const uint8_t* data = drive.image.data() + d64_offset_of_index(sector_index(track, sector));
    record[kRecordTrack] = uint8_t(track);
    record[kRecordSector] = uint8_t(sector);
    record[kRecordStatus] = kDefaultStatus;
    record[kRecordMarker] = kDefaultMarker;
    std::memcpy(record + kRecordData, data, kSectorBytes);
    record[kRecordChecksum] = sector_checksum(data);
}

bool drive_write_track(Drive& drive, int track, const uint8_t* records, std::string& error)
{
    const int sectors = calcsectors(track);
    for (int s = 0; s < sectors; s++) {
        const uint8_t* r = records + s * kRecordSize;
        if (r[kRecordTrack] != track || r[kRecordSector] != s) {
            error = "record " + std::to_string(s) + " of track " + std::to_string(track) + " names " +
                    std::to_string(r[kRecordTrack]) + "/" + std::to_string(r[kRecordSector]);
            return false;
        }
    }
    const long offset = d64_offset_of_index(sector_index(track, 0));
    for (int s = 0; s < sectors; s++)
        std::memcpy(drive.image.data() + offset + s * kSectorBytes, records + s * kRecordSize + kRecordData,
                    kSectorBytes);
    if (drive.path.empty()) return true;
    return write_back(drive, offset, long(sectors) * kSectorBytes, error);
}
