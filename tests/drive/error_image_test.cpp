// An image with one error byte per sector: those sectors fail as the real
// disk's did, with the image's data still in the buffer.
#include <gtest/gtest.h>

#include "image/geometry.h"
#include "tests/drive/drive_fixture.h"

namespace {

const std::string kOk = message(0, " OK");

std::string error_image(int track, int sector, uint8_t error_byte)
{
    return with_error_bytes(sample_disk().image(), {{sector_index(track, sector), error_byte}});
}

TEST(ErrorImageTest, ErrorBytesMakeTheirSectorsFailWithTheImagesData)
{
    struct Case {
        uint8_t error_byte;
        std::string reply;  // for track 17 sector 3
    } cases[] = {
        {0, kOk},
        {1, kOk},
        {2, message(20, "READ ERROR", 17, 3)},
        {3, message(21, "READ ERROR", 17, 3)},
        {5, message(23, "READ ERROR", 17, 3)},
        {7, message(25, "WRITE ERROR", 17, 3)},
        {9, message(27, "READ ERROR", 17, 3)},
        {11, message(29, "DISK ID MISMATCH", 17, 3)},
        {15, message(74, "DRIVE NOT READY")},
        {99, message(20, "READ ERROR", 17, 3)},
    };
    for (const Case& c : cases) {
        DriveFixture f(error_image(17, 3, c.error_byte));
        kernal_open(f.bus, 2, "#");
        std::string reply;
        EXPECT_EQ(read_block(f.bus, 2, 17, 3, &reply), sector_of(sample_image(), 17, 3)) << int(c.error_byte);
        EXPECT_EQ(reply, c.reply) << int(c.error_byte);
        // The error was read, so the channel says OK again, and the sector
        // beside it reads well.
        EXPECT_EQ(error_channel(f.bus), kOk);
        read_block(f.bus, 2, 17, 4, &reply);
        EXPECT_EQ(reply, kOk) << int(c.error_byte);
    }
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
