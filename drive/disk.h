// SPDX-License-Identifier: GPL-3.0-or-later
// The disk in the drive: a D64 image file of 174848 bytes, or of 175531
// bytes with one error byte per sector after the data. The disk controller
// reads and writes it a sector at a time; every write goes into the file at
// once. The sector headers' disk ID is kept here, since a D64 holds no
// headers: it is taken from the BAM when the disk goes in and changed only by
// a format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "drive/drive_log.h"

constexpr long kD64WithErrorsSize = 175531;  // 174848 + 683 error bytes

struct Disk {
    bool present = false;
    std::vector<uint8_t> data;            // 174848 bytes
    std::vector<uint8_t> sector_results;  // per sector: kJobOk or the job result it fails with
    bool has_error_bytes = false;         // the file carries the 683 error bytes
    bool write_protected = false;
    uint8_t header_id[2] = {0, 0};
    std::string path;     // empty for a disk held in memory only
    FILE* file = nullptr;

    Disk() = default;
    ~Disk();
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;
};

// Inserts the image in `path` (opened read-only when write-protected).
// False with `error` set, and the drive left empty, when the file cannot be
// opened or is neither image size. Unknown error bytes are logged.
bool disk_insert_file(Disk& disk, const std::string& path, bool write_protect, const DriveLog& log,
                      std::string& error);
// Inserts an image of either size held in memory only.
bool disk_insert_image(Disk& disk, const std::vector<uint8_t>& image, bool write_protect, const DriveLog& log,
                       std::string& error);
void disk_eject(Disk& disk);

// True when track t has a sector s.
bool disk_sector_exists(int track, int sector);

// The job result of reading track t, sector s into `out` (256 bytes). The
// image's bytes are copied whenever the sector's header is found, so also
// for the errors of the data block (22 to 25, 28), as the controller decodes
// the block before it checks it; a sector whose header is never found (20,
// 21, 27, 29) or a missing disk leaves `out` as it was.
uint8_t disk_read_sector(Disk& disk, int track, int sector, uint8_t* out);
// The job result of looking for any sector header on track t, as a seek
// does: an error only when no sector of the track has a header to be found
// (20, 21 or 27 on every one; then the error of its sector 0). The image
// holds one ID, so a seek that meets a header of another ID (29) is taken
// as finding the disk's.
uint8_t disk_find_header(const Disk& disk, int track);
// The job result of writing `in` to track t, sector s. A sector whose header
// cannot be found keeps failing; one with a bad data block is healed by the
// write. A failed file write answers as a write error (25) and is logged.
uint8_t disk_write_sector(Disk& disk, int track, int sector, const uint8_t* in, const DriveLog& log);
// Writes every sector blank as a 1541's format leaves it, clears the error
// bytes and takes `id1`, `id2` as the header ID.
uint8_t disk_format(Disk& disk, uint8_t id1, uint8_t id2, const DriveLog& log);
