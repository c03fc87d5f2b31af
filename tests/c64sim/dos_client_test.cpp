// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>
#include <set>

#include "c64sim/dos_client.h"
#include "c64sim/sample_disk.h"
#include "drive/drive1541.h"
#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/support/run_program.h"

namespace {

constexpr long kErrorBytesSize = 175531;

// A disk whose sectors each hold a pattern of their own.
std::vector<uint8_t> patterned_image(const std::string& id = "XY")
{
    D64Builder disk("TEST", id);
    disk.add_file("A", kFilePrg, 2);
    for (int t = kFirstTrack; t <= kLastTrack; t++)
        for (int s = 0; s < calcsectors(t) && t != kDirectoryTrack; s++)
            for (int i = 0; i < kSectorBytes; i++) disk.sector(t, s)[i] ^= uint8_t(t * 13 + s * 3 + i);
    return disk.image();
}

std::vector<uint8_t> sector_bytes(const std::vector<uint8_t>& image, int track, int sector)
{
    const auto at = image.begin() + d64_offset_of_index(sector_index(track, sector));
    return std::vector<uint8_t>(at, at + kSectorBytes);
}

// The drive with a disk, and the client opened on it as the far end opens
// it at its start.
struct ClientRig {
    Drive1541 drive;
    DosClient dos;

    explicit ClientRig(const std::vector<uint8_t>& image, bool write_protect = false)
    {
        std::string error;
        EXPECT_TRUE(drive_insert_image(drive, image, write_protect, error)) << error;
        dos.drive = &drive;
        dos_open(dos);
    }
};

// Every error an image's error byte can give reaches the far end as the
// drive reports it: its status character, and the data block's bytes only
// where the controller decoded them (22, 23), the fill everywhere else; the
// good sectors read "+" with their own bytes.
TEST(DosClientRead, StatusAndBytesOfEveryReadError)
{
    constexpr int kTrack = 3;
    const struct {
        int sector;
        uint8_t error_byte;
        int error;
        char status;
        bool keeps_data;
    } cases[] = {
        {0, 2, 20, '0', false}, {1, 3, 21, '1', false}, {2, 4, 22, '2', true},  {3, 5, 23, '3', true},
        {4, 6, 24, '4', false}, {5, 7, 25, '5', false}, {6, 8, 26, '6', false}, {7, 9, 27, '7', false},
        {8, 10, 28, '8', false}, {9, 11, 29, '9', false}, {10, 15, 74, 'N', false}, {11, 1, 0, '+', true},
    };
    std::vector<uint8_t> image = patterned_image();
    image.resize(size_t(kErrorBytesSize), 0x01);
    for (const auto& c : cases) image[size_t(kD64Size + sector_index(kTrack, c.sector))] = c.error_byte;
    ClientRig rig(image);
    for (int retries : {1, 5}) {
        dos_set_retries(rig.dos, uint8_t(kRetryNoBump | (retries == 1 ? kRetryNoOffsets : 0) | retries));
        for (const auto& c : cases) {
            SCOPED_TRACE("sector " + std::to_string(c.sector) + ", " + std::to_string(retries) + " retries");
            // A sector read before it leaves other bytes in the buffer.
            uint8_t data[kSectorBytes];
            dos_read_sector(rig.dos, kTrack + 1, c.sector, data);
            ASSERT_EQ(rig.dos.status_char, '+');
            dos_read_sector(rig.dos, kTrack, c.sector, data);
            EXPECT_EQ(rig.dos.error, c.error) << rig.dos.message;
            EXPECT_EQ(rig.dos.status_char, c.status);
            const std::vector<uint8_t> want =
                c.keeps_data ? sector_bytes(image, kTrack, c.sector) : std::vector<uint8_t>(kSectorBytes, kUnreadFill);
            EXPECT_TRUE(std::vector<uint8_t>(data, data + kSectorBytes) == want);
        }
    }
}

// The ID a backup reports is the one the drive read from the sector
// headers (on a D64: the BAM's), and the retries byte lands at $006A.
TEST(DosClientRead, IdFromTheHeadersAndTheRetryByte)
{
    ClientRig rig(patterned_image("XY"));
    EXPECT_EQ(rig.dos.error, 0) << rig.dos.message;
    dos_initialise(rig.dos);
    dos_read_id(rig.dos);
    EXPECT_EQ(rig.dos.id[0], 'X');
    EXPECT_EQ(rig.dos.id[1], 'Y');
    dos_set_retries(rig.dos, 0xC1);
    EXPECT_EQ(rig.drive.memory.ram[kReadRetries], 0xC1);
    dos_set_retries(rig.dos, 0x85);
    EXPECT_EQ(rig.drive.memory.ram[kReadRetries], 0x85);
    EXPECT_EQ(rig.dos.error, 0) << rig.dos.message;
}

// A restore's steps: N: with the pair's ID, the sectors written, I. Every
// write goes into the image file at once; the headers then carry the ID.
TEST(DosClientWrite, FormatWritesAndIdGoIntoTheImageFile)
{
    TempDir dir;
    const std::string path = dir.file("disk.d64");
    const std::vector<uint8_t> image = patterned_image("OD");
    write_file(path, std::string(image.begin(), image.end()));
    Drive1541 drive;
    std::string error;
    ASSERT_TRUE(drive_insert_file(drive, path, false, error)) << error;
    DosClient dos;
    dos.drive = &drive;
    dos_open(dos);
    dos_format(dos, 0x0D, 'Z');
    ASSERT_EQ(dos.error, 0) << dos.message;
    const std::vector<uint8_t> data(kSectorBytes, 0xAB);
    dos_write_sector(dos, 35, 16, data.data());
    ASSERT_EQ(dos.error, 0) << dos.message;
    const std::string file = read_file(path);
    ASSERT_EQ(file.size(), size_t(kD64Size));
    EXPECT_EQ(file.substr(size_t(kD64Size) - kSectorBytes), std::string(kSectorBytes, char(0xAB)));
    dos_initialise(dos);
    dos_read_id(dos);
    EXPECT_EQ(dos.id[0], 0x0D);
    EXPECT_EQ(dos.id[1], 'Z');
}

// What cannot be written answers with the drive's number, and the disk
// stays as it was: a write-protected disk (26 for the format and for a
// sector), an ID that the DOS cannot take (30, with nothing sent).
TEST(DosClientWrite, RefusalsLeaveTheDiskAsItWas)
{
    const std::vector<uint8_t> image = patterned_image();
    const std::vector<uint8_t> data(kSectorBytes, 0x55);
    {
        ClientRig rig(image, true);
        dos_format(rig.dos, 'A', 'B');
        EXPECT_EQ(rig.dos.error, 26) << rig.dos.message;
        dos_write_sector(rig.dos, 1, 0, data.data());
        EXPECT_EQ(rig.dos.error, 26) << rig.dos.message;
        EXPECT_TRUE(rig.drive.disk.data == image);
    }
    for (const char* id : {"*A", "A?", "=1"}) {
        ClientRig rig(image);
        std::vector<std::string> lines;
        rig.drive.log = DriveLog{[](void* context, const char* text) {
                                     static_cast<std::vector<std::string>*>(context)->push_back(text);
                                 },
                                 &lines};
        dos_format(rig.dos, uint8_t(id[0]), uint8_t(id[1]));
        EXPECT_EQ(rig.dos.error, 30) << id;
        EXPECT_EQ(rig.dos.status_char, 'E') << id;
        EXPECT_TRUE(lines.empty()) << id << ": " << lines.front();
        EXPECT_TRUE(rig.drive.disk.data == image) << id;
    }
}

// With the drive switched off nobody answers: every call says so with
// the KERNAL's 5 and the status "P", a sector is the fill, the ID 0, 0.
TEST(DosClientNoDrive, EveryCallSaysNotPresent)
{
    DosClient dos;
    dos_open(dos);
    EXPECT_EQ(dos.error, kDriveNotPresent);
    EXPECT_EQ(dos.message, "DRIVE NOT PRESENT");
    uint8_t data[kSectorBytes];
    std::memset(data, 0x77, sizeof data);
    dos_read_sector(dos, 18, 0, data);
    EXPECT_EQ(dos.status_char, 'P');
    EXPECT_TRUE(std::vector<uint8_t>(data, data + kSectorBytes) == std::vector<uint8_t>(kSectorBytes, kUnreadFill));
    dos.id[0] = dos.id[1] = 0x77;
    dos_read_id(dos);
    EXPECT_EQ(dos.id[0], 0);
    EXPECT_EQ(dos.id[1], 0);
    for (auto step : {+[](DosClient& c) { dos_format(c, 'A', 'B'); },
                      +[](DosClient& c) { dos_write_sector(c, 1, 0, std::vector<uint8_t>(kSectorBytes).data()); },
                      +[](DosClient& c) { dos_initialise(c); }}) {
        dos.error = 0;
        step(dos);
        EXPECT_EQ(dos.error, kDriveNotPresent);
        EXPECT_EQ(dos.status_char, 'P');
    }
    EXPECT_EQ(dos.busy_us, 0u);
}

// Only a disk image goes into the drive: a file of another size, a missing
// one, and a FIFO (whose open would wait for a writer for ever) are refused.
TEST(DriveInsert, RefusesFilesThatAreNotImages)
{
    TempDir dir;
    write_file(dir.file("short.d64"), std::string(kD64Size - 1, '\0'));
    Drive1541 drive;
    std::string error;
    EXPECT_FALSE(drive_insert_file(drive, dir.file("short.d64"), false, error));
    EXPECT_NE(error.find("not a D64 image"), std::string::npos) << error;
    EXPECT_FALSE(drive_insert_file(drive, dir.file("missing.d64"), false, error));
    ASSERT_EQ(mkfifo(dir.file("fifo.d64").c_str(), 0600), 0);
    EXPECT_FALSE(drive_insert_file(drive, dir.file("fifo.d64"), false, error));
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
