// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/drive/drive_fixture.h"

#include <gtest/gtest.h>

#include "image/geometry.h"

namespace {

void keep_line(void* context, const char* text)
{
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

}  // namespace

D64Builder sample_disk(const std::string& id)
{
    D64Builder disk("SAMPLE", id);
    disk.add_file("DATA", kFilePrg, 30);
    return disk;
}

std::string sample_image()
{
    const std::vector<uint8_t> image = sample_disk().image();
    return std::string(image.begin(), image.end());
}

std::string with_error_bytes(const std::vector<uint8_t>& image, const std::vector<std::pair<int, uint8_t>>& errors)
{
    std::string bytes(image.begin(), image.end());
    std::string error_bytes(kTotalSectors, '\0');
    for (const auto& e : errors) error_bytes[size_t(e.first)] = char(e.second);
    return bytes + error_bytes;
}

DriveFixture::DriveFixture(const std::string& image_bytes, bool write_protect) : path(dir.file("disk.d64"))
{
    write_file(path, image_bytes.empty() ? sample_image() : image_bytes);
    drive.log.line = keep_line;
    drive.log.context = &log;
    std::string error;
    EXPECT_TRUE(drive_insert_file(drive, path, write_protect, error)) << error;
    error_channel(bus);  // past the power-on message
    bus.status = 0;
}

bool DriveFixture::logged(const std::string& text) const
{
    for (const auto& line : log)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::string sector_of(const std::string& image, int track, int sector)
{
    return image.substr(size_t(d64_offset_of_index(sector_index(track, sector))), kSectorBytes);
}
