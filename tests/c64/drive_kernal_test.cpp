// SPDX-License-Identifier: GPL-3.0-or-later
// The 1541 through the KERNAL's calls, as a program on the C64 works it:
// blocks read and written through a direct-access channel, the buffer
// pointer, the error channel, a format and the drive's memory.
#include <gtest/gtest.h>

#include "c64/timing.h"
#include "drive/drive1541.h"
#include "drive/timing.h"
#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/c64/kernal_calls.h"
#include "tests/support/machine_rig.h"

namespace {

constexpr uint16_t kCode = 0xC000;
const std::string kOk = "00, OK,00,00\r";

void keep_line(void* context, const char* text) { static_cast<std::vector<std::string>*>(context)->push_back(text); }

std::vector<uint8_t> sample_image()
{
    D64Builder disk("SAMPLE", "AB");
    disk.add_file("DATA", kFilePrg, 30);
    return disk.image();
}

std::string sector_of(const std::vector<uint8_t>& image, int track, int sector)
{
    const auto at = image.begin() + long(sector_index(track, sector)) * kSectorBytes;
    return std::string(at, at + kSectorBytes);
}

// A C64 with a 1541 whose disk is `image` in a file.
struct DriveRig {
    TempDir files;
    std::string path = files.file("disk.d64");
    std::vector<std::string> drive_log;
    Drive1541 drive;
    MachineRig rig;
    DataArea data{rig.m};
    Asm6502 a{kCode};

    explicit DriveRig(const std::vector<uint8_t>& image, const MachineOptions& options = MachineOptions{})
        : rig(options, nullptr, &drive)
    {
        write_file(path, std::string(image.begin(), image.end()));
        std::string error;
        EXPECT_TRUE(drive_insert_file(drive, path, false, error)) << error;
        drive.log.line = keep_line;
        drive.log.context = &drive_log;
    }
    MachineState run(uint64_t cycles = 20000000)
    {
        a.op(op::kRts);
        rig.start(a, kCode);
        return rig.run(cycles);
    }
    std::string disk_file() const { return read_file(path); }
    bool logged(const std::string& text) const
    {
        for (const auto& l : drive_log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST(DriveKernalTest, BlocksReadAndWrittenWithU1U2AndTheBufferPointer)
{
    const std::vector<uint8_t> image = sample_image();
    DriveRig d(image);
    std::string pattern(256, '\0');
    for (int i = 0; i < 256; i++) pattern[size_t(i)] = char(255 - i);
    for (int i = 0; i < 256; i++) d.rig.m.ram[0x0800 + i] = uint8_t(pattern[size_t(i)]);

    emit_open(d.a, 15, 15, d.data.put(""));
    emit_open(d.a, 2, 2, d.data.put("#"));
    emit_print(d.a, "u1", 15, d.data.put("U1 2 0 18 0"));
    emit_read_line(d.a, "e1", 15, 0x0500);
    emit_read_bytes(d.a, "block", 2, 0x0600, 0);
    emit_print(d.a, "bp", 15, d.data.put("B-P 2 144"));
    emit_read_bytes(d.a, "name", 2, 0x0700, 16);
    emit_print(d.a, "bp0", 15, d.data.put("B-P:2,0"));
    emit_write_bytes(d.a, "fill", 2, 0x0800, 0);
    emit_print(d.a, "u2", 15, d.data.put("U2:2,0,1,0"));
    emit_read_line(d.a, "e2", 15, 0x0520);
    emit_close(d.a, 2);
    emit_close(d.a, 15);
    ASSERT_EQ(d.run(), MachineState::returned) << d.rig.m.stop_message;

    EXPECT_EQ(line_at(d.rig.m, 0x0500), kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.rig.m.ram + 0x0600), 256), sector_of(image, 18, 0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.rig.m.ram + 0x0700), 16), "SAMPLE" + std::string(10, '\xA0'))
        << "B-P moved the pointer to the disk name";
    EXPECT_EQ(line_at(d.rig.m, 0x0520), kOk);
    const std::string file = d.disk_file();
    EXPECT_EQ(file.substr(size_t(sector_index(1, 0)) * 256, 256), pattern) << "the write is in the file at once";
    EXPECT_TRUE(d.logged("read track 18 sector 0"));
    EXPECT_TRUE(d.logged("write track 1 sector 0"));
}

TEST(DriveKernalTest, ErrorChannelAfterAGoodAndABadSector)
{
    const std::vector<uint8_t> image = sample_image();
    std::vector<uint8_t> with_errors = image;
    with_errors.resize(image.size() + kTotalSectors, 0);
    with_errors[image.size() + size_t(sector_index(17, 3))] = 5;  // error 23
    DriveRig d(with_errors);

    emit_open(d.a, 15, 15, d.data.put(""));
    emit_open(d.a, 2, 2, d.data.put("#"));
    emit_print(d.a, "good", 15, d.data.put("U1 2 0 17 4"));
    emit_read_line(d.a, "e1", 15, 0x0500);
    emit_print(d.a, "bad", 15, d.data.put("U1 2 0 17 3"));
    emit_read_line(d.a, "e2", 15, 0x0520);
    emit_read_bytes(d.a, "block", 2, 0x0600, 0);
    emit_read_line(d.a, "e3", 15, 0x0540);
    emit_close(d.a, 2);
    emit_close(d.a, 15);
    ASSERT_EQ(d.run(), MachineState::returned) << d.rig.m.stop_message;

    EXPECT_EQ(line_at(d.rig.m, 0x0500), kOk);
    EXPECT_EQ(line_at(d.rig.m, 0x0520), "23,READ ERROR,17,03\r");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.rig.m.ram + 0x0600), 256), sector_of(image, 17, 3))
        << "the failing sector still delivers the image's data";
    EXPECT_EQ(line_at(d.rig.m, 0x0540), kOk) << "reading the message reset it";
}

TEST(DriveKernalTest, FormatLeavesItsIdAndTheDrivesMemoryAnswers)
{
    DriveRig d(sample_image());
    emit_open(d.a, 15, 15, d.data.put("N:EMPTY,XY"));
    emit_read_line(d.a, "e1", 15, 0x0500);
    emit_print(d.a, "init", 15, d.data.put("I"));
    emit_print(d.a, "mr_id", 15, d.data.put(std::string("M-R\x12\x00\x02", 6)));
    emit_read_bytes(d.a, "id", 15, 0x0600, 2);
    emit_print(d.a, "mw", 15, d.data.put(std::string("M-W\x6A\x00\x01\x01", 7)));
    emit_print(d.a, "mr_retries", 15, d.data.put(std::string("M-R\x6A\x00\x01", 6)));
    emit_read_bytes(d.a, "retries", 15, 0x0610, 1);
    emit_print(d.a, "nonsense", 15, d.data.put("B-Q 2 0"));
    emit_read_line(d.a, "e2", 15, 0x0520);
    emit_close(d.a, 15);
    ASSERT_EQ(d.run(), MachineState::returned) << d.rig.m.stop_message;

    EXPECT_EQ(line_at(d.rig.m, 0x0500), kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.rig.m.ram + 0x0600), 2), "XY");
    EXPECT_EQ(d.rig.m.ram[0x0610], 1) << "the read retries as M-W set them";
    const std::string parse_error = line_at(d.rig.m, 0x0520);
    ASSERT_GE(parse_error.size(), 2u);
    EXPECT_EQ(parse_error[0], '3') << parse_error;
    EXPECT_GE(parse_error[1], '0');
    EXPECT_LE(parse_error[1], '4') << parse_error;
    EXPECT_EQ(d.disk_file().substr(size_t(sector_index(18, 0)) * 256 + 0xA2, 2), "XY") << "the new BAM carries it";
    EXPECT_TRUE(d.logged("format with ID XY"));
    EXPECT_TRUE(d.logged("memory write $006A"));
}

// With the drive's time counted (as at the real speed, without keeping to
// the clock), the machine accounts for the bus bytes and the drive's jobs
// apart, and the drive for its format: what c64sim's time line reports.
TEST(DriveKernalTest, TheDrivesTimeIsAccountedByPart)
{
    MachineOptions options;
    options.drive_real_time = true;
    DriveRig d(sample_image(), options);
    emit_open(d.a, 15, 15, d.data.put("N:EMPTY,XY"));
    emit_open(d.a, 2, 2, d.data.put("#"));
    emit_print(d.a, "u1", 15, d.data.put("U1 2 0 17 0"));
    emit_read_bytes(d.a, "block", 2, 0x0600, 0);
    emit_close(d.a, 2);
    emit_close(d.a, 15);
    ASSERT_EQ(d.run(cycles_of_us(120000000)), MachineState::returned) << d.rig.m.stop_message;

    const Machine& m = d.rig.m;
    EXPECT_EQ(d.drive.format_us, kDriveTiming.format_us);
    // At least the block's 256 bytes crossed the bus, a byte at a time.
    EXPECT_GE(m.serial_bus_cycles, cycles_of_us(256ull * kDriveTiming.serial_byte_us));
    const uint64_t jobs = m.drive_cycles - m.serial_bus_cycles;
    EXPECT_GE(jobs, cycles_of_us(kDriveTiming.format_us)) << "the format's time is among the drive's";
    EXPECT_GT(jobs - cycles_of_us(kDriveTiming.format_us), cycles_of_us(kDriveTiming.revolution_us / 2))
        << "the read waited for its sector after the format";
    EXPECT_GT(m.cpu.cycles, m.drive_cycles);
}

}  // namespace
