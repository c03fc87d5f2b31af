// SPDX-License-Identifier: GPL-3.0-or-later
// The disk ID the drive keeps for the sector headers, the format that sets
// it, and the drive memory that M-W and M-R reach.
#include <gtest/gtest.h>

#include <cstring>

#include "image/geometry.h"
#include "tests/drive/drive_fixture.h"

namespace {

const std::string kOk = message(0, " OK");

std::string memory_write_line(uint16_t address, const std::string& bytes)
{
    return std::string("M-W") + char(address & 0xFF) + char(address >> 8) + char(bytes.size()) + bytes;
}

TEST(DiskIdTest, MemoryReadGivesTheIdOfTheDiskInTheDrive)
{
    DriveFixture f;
    EXPECT_EQ(memory_read(f.bus, 0x0012, 2), "AB");
    EXPECT_EQ(memory_read(f.bus, 0x0013, 1), "B");
    // After the answer the channel gives the message again.
    EXPECT_EQ(error_channel(f.bus), kOk);

    std::string error;
    const std::vector<uint8_t> other = sample_disk("QZ").image();
    ASSERT_TRUE(drive_insert_image(f.drive, other, false, error)) << error;
    EXPECT_EQ(memory_read(f.bus, 0x0012, 2), "QZ");
    EXPECT_EQ(command(f.bus, "I"), kOk);
    EXPECT_EQ(memory_read(f.bus, 0x0012, 2), "QZ");
}

// M-W reaches the RAM; its count is binary, so a last data byte of 13 is
// data, not the end of the line. Writes outside the RAM are logged and lost.
TEST(DiskIdTest, MemoryWriteChangesTheDrivesRam)
{
    DriveFixture f;
    EXPECT_EQ(memory_read(f.bus, 0x006A, 1), "\x05");
    EXPECT_EQ(command(f.bus, memory_write_line(0x006A, "\x01")), kOk);
    EXPECT_EQ(memory_read(f.bus, 0x006A, 1), "\x01");
    EXPECT_TRUE(f.logged("memory write $006A: 01"));

    EXPECT_EQ(command(f.bus, memory_write_line(0x0500, "AB\r")), kOk);
    EXPECT_EQ(memory_read(f.bus, 0x0500, 3), "AB\r");
    EXPECT_EQ(command(f.bus, memory_write_line(0x0500, "XY") + "\r"), kOk);
    EXPECT_EQ(memory_read(f.bus, 0x0500, 3), "XY\r");

    EXPECT_EQ(command(f.bus, memory_write_line(0x07FF, "12")), kOk);
    EXPECT_TRUE(f.logged("$0800 is outside the drive's RAM"));
    EXPECT_EQ(memory_read(f.bus, 0x07FF, 2), std::string("1\0", 2));
    // A count byte of 0 reads 256 bytes.
    EXPECT_EQ(memory_read(f.bus, 0x0300, 0).size(), 256u);
}

// The master ID in RAM is what every block job checks against the headers:
// changed by M-W, reads fail with 29 until an initialise takes the disk's ID.
TEST(DiskIdTest, AChangedMasterIdFailsReadsUntilInitialise)
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    EXPECT_EQ(command(f.bus, memory_write_line(0x0012, "ZZ")), kOk);
    std::string reply;
    read_block(f.bus, 2, 18, 0, &reply);
    EXPECT_EQ(reply, message(29, "DISK ID MISMATCH", 18, 0));
    EXPECT_EQ(command(f.bus, "I"), kOk);
    kernal_open(f.bus, 2, "#");  // the initialise closed it
    read_block(f.bus, 2, 18, 0, &reply);
    EXPECT_EQ(reply, kOk);
}

// N:name,id leaves a disk as a 1541 formats it: the BAM with every sector
// free but track 18's first two, the name and the ID, an empty directory,
// and blank sectors everywhere else. The new ID is the drive's.
TEST(DiskIdTest, FormatWritesABlankDiskWithTheNewId)
{
    DriveFixture f;
    EXPECT_EQ(command(f.bus, "N:MY DISK,XY"), kOk);
    EXPECT_EQ(memory_read(f.bus, 0x0012, 2), "XY");
    EXPECT_TRUE(f.logged("format with ID XY"));

    const std::string file = f.file();
    ASSERT_EQ(file.size(), size_t(kD64Size));
    D64Builder fresh("MY DISK", "XY");
    const std::string bam = sector_of(file, 18, 0);
    EXPECT_EQ(bam, std::string(reinterpret_cast<const char*>(fresh.sector(18, 0)), 256));
    EXPECT_EQ(sector_of(file, 18, 1), std::string("\x00\xff", 2) + std::string(254, '\0'));
    const std::string blank = "\x4b" + std::string(255, '\x01');
    for (auto ts : {std::pair<int, int>{1, 0}, {17, 3}, {18, 2}, {35, 16}})
        EXPECT_EQ(sector_of(file, ts.first, ts.second), blank) << ts.first << "/" << ts.second;

    kernal_open(f.bus, 2, "#");
    EXPECT_EQ(read_block(f.bus, 2, 18, 0), bam);
}

// A later write of the BAM sector changes the ID bytes on the disk but not
// the headers' ID that the drive keeps.
TEST(DiskIdTest, WritingTheBamDoesNotChangeTheHeaderId)
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    std::string bam = read_block(f.bus, 2, 18, 0);
    bam[0xA2] = 'Q';
    bam[0xA3] = 'R';
    EXPECT_EQ(write_block(f.bus, 2, 18, 0, bam), kOk);
    EXPECT_EQ(command(f.bus, "I"), kOk);
    EXPECT_EQ(memory_read(f.bus, 0x0012, 2), "AB");
    EXPECT_EQ(sector_of(f.file(), 18, 0).substr(0xA2, 2), "QR");
}

// N:name without an ID writes only a new BAM and directory, keeping the ID
// and every other sector.
TEST(DiskIdTest, NewWithoutAnIdKeepsTheFormat)
{
    DriveFixture f;
    EXPECT_EQ(command(f.bus, "N:RENAMED"), kOk);
    const std::string file = f.file();
    D64Builder fresh("RENAMED", "AB");
    EXPECT_EQ(sector_of(file, 18, 0), std::string(reinterpret_cast<const char*>(fresh.sector(18, 0)), 256));
    EXPECT_EQ(sector_of(file, 18, 1), std::string("\x00\xff", 2) + std::string(254, '\0'));
    const std::string before = sample_image();
    EXPECT_EQ(file.substr(0, size_t(d64_offset_of_index(sector_index(18, 0)))),
              before.substr(0, size_t(d64_offset_of_index(sector_index(18, 0)))));
    EXPECT_EQ(memory_read(f.bus, 0x0012, 2), "AB");
    EXPECT_FALSE(f.logged("format"));
}

}  // namespace

namespace {

// The ID of N: is the two bytes after the first comma, read from the line
// in RAM; a carriage return as the second-to-last byte ends the command, so
// an ID that starts with one takes the path without an ID: the directory is
// cleared and nothing is formatted.
TEST(NewCommandTest, TheIdIsTheTwoBytesAfterTheFirstComma)
{
    struct Case {
        std::string command;
        std::string id;  // the master ID after it
        bool formats;
    } cases[] = {
        {"N:NAME,XY", "XY", true},
        {"N:NAME,XY,Z", "XY", true},
        {"N:NAME,X", std::string("X\0", 2), true},
        {"N:NAME,X\r", "X\r", true},
        {"N:NAME,\rY", "AB", false},
        {"N:NAME,\r", "AB", false},
        {"N:NAME,", "AB", false},
        {"N:NAME", "AB", false},
        {"N:,QQ", "QQ", true},
    };
    for (const Case& c : cases) {
        DriveFixture f;
        EXPECT_EQ(command(f.bus, c.command), kOk) << c.command;
        EXPECT_EQ(memory_read(f.bus, 0x0012, 2), c.id) << c.command;
        EXPECT_EQ(f.logged("format with ID"), c.formats) << c.command;
        EXPECT_EQ(sector_of(f.file(), 18, 1), std::string("\x00\xff", 2) + std::string(254, '\0')) << c.command;
        EXPECT_EQ(sector_of(f.file(), 18, 0).substr(0xA2, 2), c.id) << c.command;
    }
}

// N:name without an ID on a disk whose BAM is not of this DOS's format
// writes nothing and answers 73.
TEST(NewCommandTest, NewWithoutAnIdWantsThisDosFormat)
{
    std::vector<uint8_t> image = sample_disk().image();
    image[size_t(d64_offset_of_index(sector_index(18, 0))) + 2] = 'B';
    DriveFixture f(std::string(image.begin(), image.end()));
    EXPECT_EQ(command(f.bus, "N:NAME"), message(73, "CBM DOS V2.6 1541", 18, 0));
    EXPECT_EQ(f.file(), std::string(image.begin(), image.end()));
}

// The BAM stays in the drive's RAM ($0700) as the format left it, whatever
// is written to its sector afterwards, until an initialise reads it again.
TEST(NewCommandTest, TheBamStaysInRamUntilInitialise)
{
    DriveFixture f;
    EXPECT_EQ(command(f.bus, "N:FRESH,XY"), kOk);
    const std::string fresh = sector_of(f.file(), 18, 0);
    EXPECT_EQ(memory_read(f.bus, 0x0700, 0), fresh);
    kernal_open(f.bus, 2, "#");
    const std::string restored = sector_of(sample_image(), 18, 0);
    EXPECT_EQ(write_block(f.bus, 2, 18, 0, restored), kOk);
    EXPECT_EQ(memory_read(f.bus, 0x0700, 0), fresh);
    EXPECT_EQ(command(f.bus, "I"), kOk);
    EXPECT_EQ(memory_read(f.bus, 0x0700, 0), restored);
}

// When no sector header can be found on track 18 the initialise fails and
// the master ID stays what it was.
TEST(NewCommandTest, InitialiseKeepsTheMasterIdWhenTrack18HasNoHeader)
{
    std::vector<std::pair<int, uint8_t>> errors;
    for (int s = 0; s < 19; s++) errors.push_back({sector_index(18, s), 3});
    DriveFixture f(with_error_bytes(sample_disk().image(), errors));
    EXPECT_EQ(command(f.bus, memory_write_line(0x0012, "ZZ")), kOk);
    EXPECT_EQ(command(f.bus, "I"), message(21, "READ ERROR", 18, 0));
    EXPECT_EQ(memory_read(f.bus, 0x0012, 2), "ZZ");

    DriveFixture one_good(with_error_bytes(sample_disk().image(), {errors.begin(), errors.end() - 1}));
    EXPECT_EQ(command(one_good.bus, memory_write_line(0x0012, "ZZ")), kOk);
    EXPECT_EQ(command(one_good.bus, "I"), message(21, "READ ERROR", 18, 0));
    EXPECT_EQ(memory_read(one_good.bus, 0x0012, 2), "AB");
}

}  // namespace
