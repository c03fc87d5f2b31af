// SPDX-License-Identifier: GPL-3.0-or-later
// The 1541 drive of the simulated C64 and the disk in it: a D64 image in
// memory, written back to its file (if it has one) track by track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Drive {
    std::vector<uint8_t> image;  // 174848 bytes
    std::string path;            // the disk's image file; empty for the built-in disk
    uint8_t id1 = 0, id2 = 0;    // the disk ID a backup reports
    int retries = 1;             // read attempts per sector, toggled 1 <-> 5
};

// The disk in `path`: a 174848-byte D64 image. False with `error` set.
bool drive_insert_file(Drive& drive, const std::string& path, std::string& error);
// A disk held in memory only.
void drive_insert_image(Drive& drive, const std::vector<uint8_t>& image);

// The 261-byte record of track t, sector s as a backup sends it: status "+",
// marker 7 and the exclusive-or checksum.
void drive_read_record(const Drive& drive, int track, int sector, uint8_t* record);

// Writes the records of one track (sector 0 first) onto the disk. False with
// `error` set when a record does not belong there or the image file cannot be
// written.
bool drive_write_track(Drive& drive, int track, const uint8_t* records, std::string& error);
