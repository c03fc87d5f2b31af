// SPDX-License-Identifier: GPL-3.0-or-later
// Direct-access channels: OPEN "#" takes a buffer, U1/U2 and B-R/B-W move a
// block between the buffer and the disk, B-P sets where the channel reads
// and writes, and every write reaches the image file at once.
#include <gtest/gtest.h>

#include <cstdio>

#include "drive/bus.h"
#include "image/geometry.h"
#include "tests/drive/drive_fixture.h"

namespace {

const std::string kOk = message(0, " OK");

std::string pattern(int length, int seed)
{
    std::string bytes;
    for (int i = 0; i < length; i++) bytes += char((i * 7 + seed) & 0xFF);
    return bytes;
}

// The four buffers a program can have, the highest free one first; the
// fifth OPEN finds none free, and a closed channel gives its buffer back.
// The first byte read from a fresh channel is its buffer's number.
TEST(DirectAccessTest, OpenTakesAFreeBufferUntilNoneIsLeft)
{
    DriveFixture f;
    for (int sa = 2; sa < 6; sa++) {
        kernal_open(f.bus, sa, "#");
        EXPECT_EQ(error_channel(f.bus), kOk) << sa;
        EXPECT_EQ(kernal_read(f.bus, sa, 1), std::string(1, char(5 - sa))) << sa;
    }
    kernal_open(f.bus, 6, "#");
    EXPECT_EQ(error_channel(f.bus), message(70, "NO CHANNEL"));
    kernal_close(f.bus, 4);
    kernal_open(f.bus, 6, "#1");
    EXPECT_EQ(error_channel(f.bus), kOk);
    kernal_open(f.bus, 7, "#1");
    EXPECT_EQ(error_channel(f.bus), message(70, "NO CHANNEL"));
    kernal_open(f.bus, 7, "#4");  // the BAM's
    EXPECT_EQ(error_channel(f.bus), message(70, "NO CHANNEL"));
}

// CLOSE 15 closes every channel, as the drive does.
TEST(DirectAccessTest, ClosingTheCommandChannelClosesEveryChannel)
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    kernal_open(f.bus, 15, "I");
    kernal_close(f.bus, 15);
    EXPECT_EQ(command(f.bus, "U1:2 0 18 0"), message(70, "NO CHANNEL"));
}

// The parameters may be separated by spaces, commas or cursor-right, after a
// colon or not (the character that ends a number is passed over, whatever it
// is), and U1 may be written UA; every form reads the same block, whose last
// byte comes with EOI.
TEST(DirectAccessTest, U1ReadsTheBlockInAnyOfTheDosSyntaxes)
{
    const std::string want = sector_of(sample_image(), 17, 3);
    for (const char* line : {"U1:2 0 17 3", "U1 2,0,17,3", "U1:2,0,17,3", "UA:2 0 17 3", "U1,2,0,17,3",
                             "U1:2X0X17X3", "U1 2 0 17 3", "U1:2\x1d" "0\x1d" "17\x1d" "3"}) {
        DriveFixture f;
        kernal_open(f.bus, 2, "#");
        EXPECT_EQ(command(f.bus, line), kOk) << line;
        EXPECT_EQ(f.log.back(), "read track 17 sector 3") << line;
        std::vector<uint8_t> statuses;
        EXPECT_EQ(kernal_read(f.bus, 2, 300, &statuses), want) << line;
        ASSERT_EQ(statuses.size(), 256u) << line;
        EXPECT_EQ(statuses[254], 0) << line;
        EXPECT_EQ(statuses[255], kStatusEoi) << line;
    }
}

// U2 writes the whole buffer; the image file holds it as soon as the command
// is done, while the drive still has the file open.
TEST(DirectAccessTest, U2WritesTheBlockIntoTheImageFileAtOnce)
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    const std::string bytes = pattern(256, 3);
    EXPECT_EQ(write_block(f.bus, 2, 35, 16, bytes), kOk);
    EXPECT_EQ(f.log.back(), "write track 35 sector 16");
    const std::string file = f.file();
    ASSERT_EQ(file.size(), size_t(kD64Size));
    EXPECT_EQ(sector_of(file, 35, 16), bytes);
    EXPECT_EQ(file.substr(0, size_t(kD64Size) - 256), sample_image().substr(0, size_t(kD64Size) - 256));
    EXPECT_EQ(read_block(f.bus, 2, 35, 16), bytes);
}

// When the image file refuses a write, the program hears a write error and
// the drive keeps the sector as the file has it.
TEST(DirectAccessTest, AFailedFileWriteIsAWriteError)
{
    DriveFixture f;
    std::fclose(f.drive.disk.file);
    f.drive.disk.file = std::fopen(f.path.c_str(), "rb");
    ASSERT_NE(f.drive.disk.file, nullptr);
    kernal_open(f.bus, 2, "#");
    EXPECT_EQ(write_block(f.bus, 2, 5, 1, pattern(256, 9)), message(25, "WRITE ERROR", 5, 1));
    EXPECT_TRUE(f.logged("cannot write " + f.path));
    EXPECT_EQ(read_block(f.bus, 2, 5, 1), sector_of(sample_image(), 5, 1));
    EXPECT_EQ(f.file(), sample_image());
}

// B-P moves the pointer for the next read and the next write.
TEST(DirectAccessTest, BufferPointerSetsWhereTheChannelReadsAndWrites)
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    const std::string block = read_block(f.bus, 2, 18, 0);
    EXPECT_EQ(command(f.bus, "B-P 2 144"), kOk);
    EXPECT_EQ(kernal_read(f.bus, 2, 6), block.substr(144, 6));
    EXPECT_EQ(command(f.bus, "B-P:2,255"), kOk);
    EXPECT_EQ(kernal_read(f.bus, 2, 2), block.substr(255, 1));  // the last byte ends the read

    EXPECT_EQ(command(f.bus, "B-P 2 144"), kOk);
    kernal_print(f.bus, 2, "NEWNAME");
    EXPECT_EQ(command(f.bus, "U2 2 0 18 0"), kOk);
    EXPECT_EQ(sector_of(f.file(), 18, 0).substr(144, 7), "NEWNAME");
    EXPECT_EQ(command(f.bus, "B-P 2 9"), message(0, " OK"));
    EXPECT_EQ(command(f.bus, "B-P 3 9"), message(70, "NO CHANNEL"));
}

// B-W stores the count of bytes written after byte 0 in byte 0; B-R reads
// back just that many, the last with EOI.
TEST(DirectAccessTest, BlockReadAndWriteCountTheirBytesInByteZero)
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    EXPECT_EQ(command(f.bus, "B-P 2 1"), kOk);
    kernal_print(f.bus, 2, "HELLO");
    EXPECT_EQ(command(f.bus, "B-W:2,0,20,4"), kOk);
    EXPECT_EQ(sector_of(f.file(), 20, 4).substr(0, 6), "\x05HELLO");

    EXPECT_EQ(command(f.bus, "U1:2 0 18 0"), kOk);  // something else in the buffer
    EXPECT_EQ(command(f.bus, "BLOCK-READ:2 0 20 4"), kOk);
    std::vector<uint8_t> statuses;
    EXPECT_EQ(kernal_read(f.bus, 2, 300, &statuses), "HELLO");
    EXPECT_EQ(statuses.back(), kStatusEoi);
}

// Tracks 1 to 35 with their own sector counts; anything else is refused
// before the head moves.
TEST(DirectAccessTest, IllegalTrackOrSectorIsRefused)
{
    struct Case {
        int track, sector;
        bool legal;
    } cases[] = {{0, 0, false},  {36, 0, false},  {1, 21, false}, {17, 20, true},  {18, 19, false},
                 {18, 18, true}, {24, 19, false}, {25, 18, false}, {30, 17, true}, {31, 17, false},
                 {35, 16, true}, {35, 17, false}, {255, 0, false}};
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.track) + " " + std::to_string(c.sector);
        const std::string want = c.legal ? kOk : message(66, "ILLEGAL TRACK OR SECTOR", c.track, c.sector);
        EXPECT_EQ(command(f.bus, "U1:2 0 " + where), want) << where;
        EXPECT_EQ(command(f.bus, "U2:2 0 " + where), want) << where;
    }
    EXPECT_EQ(f.file(), sample_image());
}

// A write-protected disk reads as usual but refuses every write and the
// format with 26, and its file stays as it was.
TEST(DirectAccessTest, WriteProtectedDiskRefusesWritesAndFormat)
{
    DriveFixture f("", true);
    kernal_open(f.bus, 2, "#");
    EXPECT_EQ(read_block(f.bus, 2, 18, 0), sector_of(sample_image(), 18, 0));
    EXPECT_EQ(write_block(f.bus, 2, 1, 0, pattern(256, 1)), message(26, "WRITE PROTECT ON", 1, 0));
    EXPECT_EQ(command(f.bus, "B-W 2 0 1 0"), message(26, "WRITE PROTECT ON", 1, 0));
    EXPECT_EQ(command(f.bus, "N:BLANK,XY"), message(26, "WRITE PROTECT ON"));
    EXPECT_EQ(command(f.bus, "N:BLANK"), message(26, "WRITE PROTECT ON", 18, 1));
    EXPECT_EQ(f.file(), sample_image());
    EXPECT_TRUE(f.logged("format failed: error 26"));
}

}  // namespace

namespace {

// Whether a TALK on `sa` sends anything: a closed channel leaves the
// KERNAL's ACPTR to time out.
bool channel_talks(KernalBus& bus, int sa)
{
    std::vector<uint8_t> statuses;
    kernal_read(bus, sa, 1, &statuses);
    return !(statuses.at(0) & kStatusTimeoutRead);
}

// An initialise frees every data channel: block commands on an old channel
// answer 70, a TALK on it sends nothing, and its buffer is free again.
TEST(ChannelLifetimeTest, InitialiseFreesEveryDataChannel)
{
    DriveFixture f;
    kernal_open(f.bus, 0, "#");
    kernal_open(f.bus, 2, "#");
    kernal_open(f.bus, 3, "#");
    EXPECT_EQ(command(f.bus, "U1:2 0 18 0"), kOk);
    EXPECT_EQ(command(f.bus, "I"), kOk);
    EXPECT_EQ(command(f.bus, "U1:2 0 18 0"), message(70, "NO CHANNEL"));
    EXPECT_EQ(command(f.bus, "U2:3 0 18 0"), message(70, "NO CHANNEL"));
    EXPECT_EQ(command(f.bus, "B-P 2 0"), message(70, "NO CHANNEL"));
    for (int sa : {0, 2, 3}) EXPECT_FALSE(channel_talks(f.bus, sa)) << sa;
    kernal_open(f.bus, 4, "#");
    EXPECT_EQ(kernal_read(f.bus, 4, 1), "\x03");
}

// N: with an ID frees the secondary addresses 1 to 14 before it formats;
// without an ID it initialises, which frees 0 as well.
TEST(ChannelLifetimeTest, NewFreesTheChannelsItShould)
{
    struct Case {
        const char* command;
        bool zero_stays_open;
    } cases[] = {{"N:NAME,XY", true}, {"N:NAME", false}};
    for (const Case& c : cases) {
        DriveFixture f;
        for (int sa : {0, 1, 14}) kernal_open(f.bus, sa, "#");
        EXPECT_EQ(command(f.bus, c.command), kOk) << c.command;
        EXPECT_EQ(channel_talks(f.bus, 0), c.zero_stays_open) << c.command;
        EXPECT_FALSE(channel_talks(f.bus, 1)) << c.command;
        EXPECT_FALSE(channel_talks(f.bus, 14)) << c.command;
    }
}

// The block and user commands reach a direct-access channel only on the
// secondary addresses 2 to 13, though OPEN takes a buffer on any of them.
TEST(ChannelLifetimeTest, BlockCommandsReachSecondaryAddressesTwoToThirteen)
{
    DriveFixture f;
    for (int sa : {1, 2, 13, 14}) kernal_open(f.bus, sa, "#");
    EXPECT_EQ(command(f.bus, "U1:1 0 18 0"), message(70, "NO CHANNEL"));
    EXPECT_EQ(command(f.bus, "U1:2 0 18 0"), kOk);
    EXPECT_EQ(command(f.bus, "U1:13 0 18 0"), kOk);
    EXPECT_EQ(command(f.bus, "B-P 14 0"), message(70, "NO CHANNEL"));
}

// B-W stores the buffer pointer less one in byte 0, but never less than 1.
TEST(ChannelLifetimeTest, BlockWriteCountsAtLeastOneByte)
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    EXPECT_EQ(command(f.bus, "B-P 2 0"), kOk);
    EXPECT_EQ(command(f.bus, "B-W 2 0 20 4"), kOk);
    EXPECT_EQ(sector_of(f.file(), 20, 4)[0], '\x01');
}

}  // namespace
