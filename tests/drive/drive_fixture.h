// SPDX-License-Identifier: GPL-3.0-or-later
// A drive with a disk built by the D64 builder in a temporary image file,
// its log lines kept for the test to look into.
#pragma once

#include <string>
#include <vector>

#include "drive/drive1541.h"
#include "image/d64_builder.h"
#include "tests/drive/kernal_bus.h"
#include "tests/support/run_program.h"

// A disk with a file on it, so that its sectors are not all alike.
D64Builder sample_disk(const std::string& id = "AB");
// The sample disk's image as the bytes of its file.
std::string sample_image();

// The image with one error byte per sector appended, all 0 but `errors`
// (sector index, error byte).
std::string with_error_bytes(const std::vector<uint8_t>& image, const std::vector<std::pair<int, uint8_t>>& errors);

struct DriveFixture {
    TempDir dir;
    std::string path;
    std::vector<std::string> log;
    Drive1541 drive;
    KernalBus bus{drive};

    // Inserts `image_bytes` (written to disk.d64) or the sample disk.
    explicit DriveFixture(const std::string& image_bytes = "", bool write_protect = false);
    std::string file() const { return read_file(path); }
    bool logged(const std::string& text) const;
};

std::string sector_of(const std::string& image, int track, int sector);
