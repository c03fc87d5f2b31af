// SPDX-License-Identifier: GPL-3.0-or-later
// V: the BAM built anew from the directory's files, the files never closed
// deleted, every data channel closed first, and a bad link refused.
#include <gtest/gtest.h>

#include "drive/bus.h"
#include "image/geometry.h"
#include "tests/drive/drive_fixture.h"

namespace {

const std::string kOk = message(0, " OK");

D64Builder disk_with_files()
{
    D64Builder disk("FILES", "VD");
    disk.add_file("FIRST", kFilePrg, 12);
    disk.add_file("SECOND", kFileSeq, 40);
    disk.add_rel_file("RECORDS", 64, 5);
    for (int i = 0; i < 9; i++) disk.add_file("MORE" + std::to_string(i), kFilePrg, 2);  // a second directory sector
    return disk;
}

std::string bytes_of(D64Builder& disk, int track, int sector)
{
    return std::string(reinterpret_cast<const char*>(disk.sector(track, sector)), kSectorBytes);
}

std::string image_of(const D64Builder& disk)
{
    return std::string(disk.image().begin(), disk.image().end());
}

// Whatever the BAM said, V leaves the one the files and the directory need.
TEST(ValidateTest, RebuildsTheBamFromTheDirectory)
{
    D64Builder disk = disk_with_files();
    const std::string bam = bytes_of(disk, 18, 0);
    uint8_t* broken = disk.sector(18, 0);
    for (int i = 4; i < 0x90; i++) broken[i] = uint8_t(i * 37);
    DriveFixture f(image_of(disk));
    kernal_open(f.bus, 2, "#");
    EXPECT_EQ(command(f.bus, "V"), kOk);
    EXPECT_EQ(sector_of(f.file(), 18, 0), bam);
    EXPECT_EQ(memory_read(f.bus, 0x0700, 0), bam);
    EXPECT_EQ(command(f.bus, "B-P 2 0"), message(70, "NO CHANNEL"));
}

// A file whose entry says it was never closed is deleted, and its blocks
// come free.
TEST(ValidateTest, DeletesFilesNeverClosed)
{
    D64Builder closed("FILES", "VD");
    closed.add_file("KEPT", kFilePrg, 3);
    D64Builder disk("FILES", "VD");
    disk.add_file("KEPT", kFilePrg, 3);
    disk.add_file("OPEN", kFileSeq, 7);
    disk.entry(1)[2] &= 0x7F;
    DriveFixture f(image_of(disk));
    EXPECT_EQ(command(f.bus, "V"), kOk);
    const std::string directory = sector_of(f.file(), 18, 1);
    EXPECT_EQ(directory[32 + 2], '\0');
    EXPECT_EQ(sector_of(f.file(), 18, 0).substr(4, 0x8C), bytes_of(closed, 18, 0).substr(4, 0x8C));
}

// A link to a track or sector that does not exist ends V with 66 and
// writes nothing; a chain that comes back to one of its own blocks ends
// there instead of holding the drive for ever.
TEST(ValidateTest, BadLinksAreRefusedAndLoopsEnd)
{
    {
        D64Builder disk = disk_with_files();
        uint8_t* first = disk.sector(disk.entry(0)[3], disk.entry(0)[4]);
        first[0] = 40;
        first[1] = 3;
        const std::string image = image_of(disk);
        DriveFixture f(image);
        EXPECT_EQ(command(f.bus, "V"), message(66, "ILLEGAL TRACK OR SECTOR", 40, 3));
        EXPECT_EQ(f.file(), image);
    }
    {
        D64Builder disk = disk_with_files();
        const int t = disk.entry(0)[3], s = disk.entry(0)[4];
        disk.sector(t, s)[0] = uint8_t(t);
        disk.sector(t, s)[1] = uint8_t(s);
        DriveFixture f(image_of(disk));
        EXPECT_EQ(command(f.bus, "V"), kOk);
        EXPECT_TRUE(f.logged("is used twice"));
    }
}

}  // namespace
