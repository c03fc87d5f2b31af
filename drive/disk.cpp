// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/disk.h"

#include <cerrno>
#include <cstring>

#include "drive/drive_memory.h"
#include "image/geometry.h"
#include "image/sector_status.h"
#include "platform/file_checks.h"
#include "image/bam_layout.h"

namespace {

// Job results of the sector errors whose header cannot be found (20 header
// not found, 21 no sync, 27 header checksum, 29 ID mismatch) and of a
// missing disk: a write cannot reach such a sector either.
bool header_unreadable(uint8_t result)
{
    return result == kJobHeaderNotFound || result == kJobNoSync || result == kJobHeaderChecksum ||
           result == kJobIdMismatch || result == kJobNoDisk;
}

// The job result an error byte stands for, by the kit's one table of
// sector statuses: 0 and 1 no error, 2 to 11 the errors 20 to 29, 15 a drive
// not ready (74). `known` is false for any other value, which counts as 20.
uint8_t result_of_error_byte(uint8_t byte, bool& known)
{
    const uint8_t status = status_of_image_error_byte(byte);
    const int error = dos_error_of_status(status);
    known = true;
    if (status == kStatusOk) return kJobOk;
    if (error >= 20 && error <= 29) return uint8_t(error - kJobErrorOffset);
    if (error == kDosErrorNotReady) return kJobNoDisk;
    known = false;
    return kJobHeaderNotFound;
}

void take_header_id_from_bam(Disk& disk)
{
    const uint8_t* bam = disk.data.data() + d64_offset_of_index(sector_index(kDirectoryTrack, kBamSector));
    disk.header_id[0] = bam[kBamIdOffset];
    disk.header_id[1] = bam[kBamIdOffset + 1];
}

void log_sector(const DriveLog& log, int index, const char* what)
{
    int track = kFirstTrack;
    while (sectors_before_track(track + 1) <= index) track++;
    drive_log(log, "track %d sector %d %s", track, index - sectors_before_track(track), what);
}

bool take_image(Disk& disk, const std::vector<uint8_t>& image, const DriveLog& log, std::string& error)
{
    if (long(image.size()) != kD64Size && long(image.size()) != kD64WithErrorsSize) {
        error = "not a D64 image (" + std::to_string(kD64Size) + " or " + std::to_string(kD64WithErrorsSize) +
                " bytes)";
        return false;
    }
    disk.data.assign(image.begin(), image.begin() + kD64Size);
    disk.sector_results.assign(kTotalSectors, kJobOk);
    disk.has_error_bytes = long(image.size()) == kD64WithErrorsSize;
    if (disk.has_error_bytes) {
        for (int i = 0; i < kTotalSectors; i++) {
            bool known = true;
            const uint8_t byte = image[size_t(kD64Size + i)];
            disk.sector_results[size_t(i)] = result_of_error_byte(byte, known);
            if (!known) {
                char what[64];
                std::snprintf(what, sizeof what, "has the unknown error byte %d, read as error 20", byte);
                log_sector(log, i, what);
            }
        }
    }
    take_header_id_from_bam(disk);
    disk.present = true;
    return true;
}

// Writes `length` bytes of `bytes` at `offset` of the image file and flushes
// them, so that the file holds them even if the machine stops right after.
bool write_through(Disk& disk, long offset, const uint8_t* bytes, size_t length, const DriveLog& log)
{
    if (!disk.file) return true;
    bool ok = std::fseek(disk.file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, length, disk.file) == length &&
              std::fflush(disk.file) == 0;
    if (!ok) drive_log(log, "cannot write %s: %s", disk.path.c_str(), std::strerror(errno));
    return ok;
}

}  // namespace

Disk::~Disk()
{
    disk_eject(*this);
}

bool disk_insert_file(Disk& disk, const std::string& path, bool write_protect, const DriveLog& log,
                      std::string& error)
{
    disk_eject(disk);
    FILE* file = open_regular_file(path.c_str(), write_protect ? "rb" : "r+b");
    if (!file) {
        // Only a plain file can hold an image; a FIFO would block the open.
        error = "cannot open " + path + ": " + (errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return false;
    }
    std::vector<uint8_t> image(size_t(kD64WithErrorsSize) + 1);
    image.resize(std::fread(image.data(), 1, image.size(), file));
    if (!take_image(disk, image, log, error)) {
        std::fclose(file);
        error = path + " is " + error;
        return false;
    }
    disk.file = file;
    disk.path = path;
    disk.write_protected = write_protect;
    return true;
}

bool disk_insert_image(Disk& disk, const std::vector<uint8_t>& image, bool write_protect, const DriveLog& log,
                       std::string& error)
{
    disk_eject(disk);
    if (!take_image(disk, image, log, error)) return false;
    disk.write_protected = write_protect;
    return true;
}

void disk_eject(Disk& disk)
{
    if (disk.file) std::fclose(disk.file);
    disk.file = nullptr;
    disk.path.clear();
    disk.present = false;
    disk.data.clear();
    disk.sector_results.clear();
    disk.has_error_bytes = false;
    disk.write_protected = false;
}

bool disk_sector_exists(int track, int sector)
{
    return track >= kFirstTrack && track <= kLastTrack && sector >= 0 && sector < calcsectors(track);
}

uint8_t disk_read_sector(Disk& disk, int track, int sector, uint8_t* out)
{
    if (!disk.present) return kJobNoDisk;
    const int index = sector_index(track, sector);
    const uint8_t result = disk.sector_results[size_t(index)];
    if (!header_unreadable(result)) std::memcpy(out, disk.data.data() + d64_offset_of_index(index), kSectorBytes);
    return result;
}

uint8_t disk_find_header(const Disk& disk, int track)
{
    if (!disk.present) return kJobNoDisk;
    for (int s = 0; s < calcsectors(track); s++) {
        const uint8_t result = disk.sector_results[size_t(sector_index(track, s))];
        // A header with another disk's ID (29) is still a header a seek reads.
        if (!header_unreadable(result) || result == kJobIdMismatch) return kJobOk;
    }
    return disk.sector_results[size_t(sector_index(track, 0))];
}

uint8_t disk_write_sector(Disk& disk, int track, int sector, const uint8_t* in, const DriveLog& log)
{
    if (!disk.present) return kJobNoDisk;
    const int index = sector_index(track, sector);
    const uint8_t result = disk.sector_results[size_t(index)];
    if (header_unreadable(result)) return result;
    const long offset = d64_offset_of_index(index);
    if (!write_through(disk, offset, in, kSectorBytes, log)) return kJobWriteError;
    std::memcpy(disk.data.data() + offset, in, kSectorBytes);
    if (result != kJobOk) {
        const uint8_t healed = 0;
        if (disk.has_error_bytes && !write_through(disk, kD64Size + index, &healed, 1, log)) return kJobWriteError;
        disk.sector_results[size_t(index)] = kJobOk;
    }
    return kJobOk;
}

uint8_t disk_format(Disk& disk, uint8_t id1, uint8_t id2, const DriveLog& log)
{
    if (!disk.present) return kJobNoDisk;
    // A freshly formatted sector holds $4B followed by 255 bytes of $01.
    std::vector<uint8_t> blank(size_t(kD64Size), 0x01);
    for (long offset = 0; offset < kD64Size; offset += kSectorBytes) blank[size_t(offset)] = 0x4B;
    std::vector<uint8_t> no_errors(size_t(kTotalSectors), 0);
    if (!write_through(disk, 0, blank.data(), blank.size(), log)) return kJobWriteError;
    if (disk.has_error_bytes && !write_through(disk, kD64Size, no_errors.data(), no_errors.size(), log))
        return kJobWriteError;
    disk.data = blank;
    disk.sector_results.assign(kTotalSectors, kJobOk);
    disk.header_id[0] = id1;
    disk.header_id[1] = id2;
    return kJobOk;
}
