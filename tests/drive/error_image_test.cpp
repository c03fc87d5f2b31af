// SPDX-License-Identifier: GPL-3.0-or-later
// An image with one error byte per sector: those sectors fail as the real
// disk's did, with the image's data still in the buffer.
#include <gtest/gtest.h>

#include "drive/bus.h"
#include "image/geometry.h"
#include "tests/drive/drive_fixture.h"

namespace {

const std::string kOk = message(0, " OK");

std::string error_image(int track, int sector, uint8_t error_byte)
{
    return with_error_bytes(sample_disk().image(), {{sector_index(track, sector), error_byte}});
}

// A sector that fails leaves the channel as it was: after a whole block
// was read the channel holds that block's byte 1 ready, so the next read
// gives it, then bytes 2 to 255 of the buffer with EOI on the last. The
// buffer holds the failed sector's data when its data block was decoded (22
// to 25, 28), and still the block read before when its header was never
// found (20, 21, 27, 29) or the drive is not ready (74).
TEST(ErrorImageTest, AFailedReadLeavesTheChannelAsItWas)
{
    enum Data { Sector, DecodedTail, PreviousTail };
    struct Case {
        uint8_t error_byte;
        std::string reply;  // for track 17 sector 3
        Data data;
    } cases[] = {
        {0, kOk, Sector},
        {1, kOk, Sector},
        {2, message(20, "READ ERROR", 17, 3), PreviousTail},
        {3, message(21, "READ ERROR", 17, 3), PreviousTail},
        {4, message(22, "READ ERROR", 17, 3), DecodedTail},
        {5, message(23, "READ ERROR", 17, 3), DecodedTail},
        {6, message(24, "READ ERROR", 17, 3), DecodedTail},
        {7, message(25, "WRITE ERROR", 17, 3), DecodedTail},
        {9, message(27, "READ ERROR", 17, 3), PreviousTail},
        {10, message(28, "WRITE ERROR", 17, 3), DecodedTail},
        {11, message(29, "DISK ID MISMATCH", 17, 3), PreviousTail},
        {15, message(74, "DRIVE NOT READY"), PreviousTail},
        {99, message(20, "READ ERROR", 17, 3), PreviousTail},
    };
    const std::string image = sample_image();
    for (const Case& c : cases) {
        DriveFixture f(error_image(17, 3, c.error_byte));
        kernal_open(f.bus, 2, "#");
        EXPECT_EQ(read_block(f.bus, 2, 18, 1), sector_of(image, 18, 1));
        std::string reply;
        const std::string got = read_block(f.bus, 2, 17, 3, &reply);
        EXPECT_EQ(reply, c.reply) << int(c.error_byte);
        const std::string previous = sector_of(image, 18, 1);
        const std::string want = c.data == Sector        ? sector_of(image, 17, 3)
                                 : c.data == DecodedTail ? previous.substr(1, 1) + sector_of(image, 17, 3).substr(2)
                                                         : previous.substr(1);
        EXPECT_EQ(got, want) << int(c.error_byte);
        // The error was read, so the channel says OK again, and the sector
        // beside it reads well.
        EXPECT_EQ(error_channel(f.bus), kOk);
        read_block(f.bus, 2, 17, 4, &reply);
        EXPECT_EQ(reply, kOk) << int(c.error_byte);
    }
}

// Part of a block read, then a read that fails: the channel goes on where
// it was, and the pointer is not set back.
TEST(ErrorImageTest, AFailedReadDoesNotSetThePointerBack)
{
    const std::string image = sample_image();
    DriveFixture f(error_image(17, 3, 3));
    kernal_open(f.bus, 2, "#");
    command(f.bus, "U1:2 0 18 1");
    EXPECT_EQ(kernal_read(f.bus, 2, 10), sector_of(image, 18, 1).substr(0, 10));
    EXPECT_EQ(command(f.bus, "U1:2 0 17 3"), message(21, "READ ERROR", 17, 3));
    EXPECT_EQ(command(f.bus, "B-R:2 0 17 3"), message(21, "READ ERROR", 17, 3));
    std::vector<uint8_t> statuses;
    EXPECT_EQ(kernal_read(f.bus, 2, 300, &statuses), sector_of(image, 18, 1).substr(10));
    EXPECT_EQ(statuses.back(), kStatusEoi);
}

// An initialise reads the BAM, so a bad BAM sector shows there too.
TEST(ErrorImageTest, InitialiseReportsABadBamSector)
{
    DriveFixture f(error_image(18, 0, 3));
    EXPECT_EQ(command(f.bus, "I"), message(21, "READ ERROR", 18, 0));
    EXPECT_EQ(command(f.bus, "I"), message(21, "READ ERROR", 18, 0));
    DriveFixture good(error_image(18, 1, 3));
    EXPECT_EQ(command(good.bus, "I"), kOk);
}

TEST(ErrorImageTest, UnknownErrorBytesAreLoggedWhenTheDiskGoesIn)
{
    DriveFixture f(error_image(1, 0, 99));
    EXPECT_TRUE(f.logged("track 1 sector 0 has the unknown error byte 99")) << (f.log.empty() ? "" : f.log[0]);
    DriveFixture known(error_image(1, 0, 5));
    EXPECT_FALSE(known.logged("unknown"));
}

// A write heals a sector whose data block was bad, in the file too; a sector
// whose header cannot be found stays out of reach.
TEST(ErrorImageTest, WritesHealBadDataBlocksButNotMissingHeaders)
{
    const std::string bytes(256, 'W');
    {
        DriveFixture f(error_image(17, 3, 5));
        kernal_open(f.bus, 2, "#");
        EXPECT_EQ(write_block(f.bus, 2, 17, 3, bytes), kOk);
        std::string reply;
        EXPECT_EQ(read_block(f.bus, 2, 17, 3, &reply), bytes);
        EXPECT_EQ(reply, kOk);
        const std::string file = f.file();
        ASSERT_EQ(file.size(), size_t(kD64WithErrorsSize));
        EXPECT_EQ(sector_of(file, 17, 3), bytes);
        EXPECT_EQ(file[size_t(kD64Size + sector_index(17, 3))], 0);
    }
    {
        const std::string image = error_image(17, 3, 2);
        DriveFixture f(image);
        kernal_open(f.bus, 2, "#");
        EXPECT_EQ(write_block(f.bus, 2, 17, 3, bytes), message(20, "READ ERROR", 17, 3));
        EXPECT_EQ(f.file(), image);
    }
}

TEST(ErrorImageTest, FilesOfOtherSizesAreNotInserted)
{
    TempDir dir;
    Drive1541 drive;
    std::string error;
    for (size_t size : {size_t(0), size_t(kD64Size - 1), size_t(kD64Size + 1), size_t(kD64WithErrorsSize + 1)}) {
        write_file(dir.file("odd.d64"), std::string(size, '\0'));
        EXPECT_FALSE(drive_insert_file(drive, dir.file("odd.d64"), false, error)) << size;
        EXPECT_NE(error.find("not a D64 image"), std::string::npos) << error;
    }
    EXPECT_FALSE(drive_insert_file(drive, dir.file("missing.d64"), false, error));
    EXPECT_FALSE(drive.disk.present);

    // With no disk the drive answers 74 to a block read.
    KernalBus bus(drive);
    error_channel(bus);
    kernal_open(bus, 2, "#");
    EXPECT_EQ(command(bus, "U1:2 0 18 0"), message(74, "DRIVE NOT READY"));
}

}  // namespace
