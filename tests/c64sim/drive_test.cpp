// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <set>

#include "c64sim/drive.h"
#include "c64sim/sample_disk.h"
#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/support/run_program.h"

namespace {

std::vector<uint8_t> track_records(int track, uint8_t fill)
{
    std::vector<uint8_t> records(size_t(calcsectors(track)) * kRecordSize, fill);
    for (int s = 0; s < calcsectors(track); s++) {
        records[size_t(s) * kRecordSize + kRecordTrack] = uint8_t(track);
        records[size_t(s) * kRecordSize + kRecordSector] = uint8_t(s);
    }
    return records;
}

TEST(DriveTest, ReadsRecordsWithDefaultStatusAndTheDiskIdFromTheBam)
{
    D64Builder disk("TEST", "XY");
    disk.add_file("A", kFilePrg, 2);
    Drive drive;
    drive_insert_image(drive, disk.image());
    EXPECT_EQ(drive.id1, 'X');
    EXPECT_EQ(drive.id2, 'Y');
    uint8_t record[kRecordSize];
    drive_read_record(drive, 18, 0, record);
    EXPECT_EQ(record[kRecordTrack], 18);
    EXPECT_EQ(record[kRecordSector], 0);
    EXPECT_EQ(record[kRecordStatus], '+');
    EXPECT_EQ(record[kRecordMarker], 7);
    EXPECT_EQ(record[kRecordChecksum], sector_checksum(record + kRecordData));
    EXPECT_EQ(0, std::memcmp(record + kRecordData, disk.sector(18, 0), 256));
}

// A restore writes each track into the disk's image file at once, and a
// record that belongs elsewhere is refused without touching the disk.
TEST(DriveTest, WritesTracksIntoTheImageFile)
{
    TempDir dir;
    const std::string path = dir.file("disk.d64");
    D64Builder disk("TEST");
    ASSERT_TRUE(disk.save(path));
    Drive drive;
    std::string error;
    ASSERT_TRUE(drive_insert_file(drive, path, error)) << error;

    auto records = track_records(35, 0xAB);
    ASSERT_TRUE(drive_write_track(drive, 35, records.data(), error)) << error;
    const std::string file = read_file(path);
    ASSERT_EQ(file.size(), size_t(kD64Size));
    EXPECT_EQ(file.substr(174592), std::string(256, char(0xAB)));
    EXPECT_EQ(uint8_t(file[153088 - 1]), disk.image()[153088 - 1]);

    auto misplaced = track_records(2, 0xCD);
    misplaced[5 * kRecordSize + kRecordSector] = 9;
    EXPECT_FALSE(drive_write_track(drive, 2, misplaced.data(), error));
    EXPECT_NE(error.find("track 2"), std::string::npos) << error;
    EXPECT_EQ(read_file(path), file);
}

TEST(DriveTest, RefusesFilesThatAreNotImages)
{
    TempDir dir;
    write_file(dir.file("short.d64"), std::string(kD64Size - 1, '\0'));
    Drive drive;
    std::string error;
    EXPECT_FALSE(drive_insert_file(drive, dir.file("short.d64"), error));
    EXPECT_NE(error.find("not a D64 image"), std::string::npos) << error;
    EXPECT_FALSE(drive_insert_file(drive, dir.file("missing.d64"), error));
    // A FIFO under the disk's name is refused at once: an open of it would
    // wait for a writer for ever.
    ASSERT_EQ(mkfifo(dir.file("fifo.d64").c_str(), 0600), 0);
    EXPECT_FALSE(drive_insert_file(drive, dir.file("fifo.d64"), error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// The built-in disk lists something in every column: several types, a
// locked file, a REL file, and free blocks.
TEST(SampleDiskTest, HasFilesOfSeveralTypesOneLocked)
{
    const auto image = sample_disk_image();
    ASSERT_EQ(image.size(), size_t(kD64Size));
    const uint8_t* bam = image.data() + 91392;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bam + 0x90), 11), "SAMPLE DISK");
    const uint8_t* dir = image.data() + 91392 + 256;
    std::set<int> types;
    bool locked = false;
    for (int e = 0; e < 8; e++) {
        const uint8_t type = dir[32 * e + 2];
        if (!type) continue;
        types.insert(type & 0x0F);
        locked |= (type & 0x40) != 0;
    }
    EXPECT_GE(types.size(), 4u);
    EXPECT_TRUE(locked);
}

}  // namespace
