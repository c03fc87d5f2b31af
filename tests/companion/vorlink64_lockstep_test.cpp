// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink64.prg against the PC's link code in lock-step (every write of the
// PC runs the C64 until it answers): one line misread at one moment inside
// a sector record costs one synchronisation, after which the record comes
// again whole. The moments lie inside the record where vorlink64 handles a
// block's bytes after the first, at the places where that code changes its
// course: the first of those bytes, where its loop over the record goes on
// into the next run of 256, the last data byte and the check byte; and a
// PC that begins its sweep with the value it wrote last, which vorlink64
// never sees change and must have taken for the first of a sweep already.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "c64sim/sample_disk.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/lockstep_c64.h"
#include "tests/support/test_cable.h"

namespace {

enum class Op { backup, restore };

struct Fault {
    const char* name;
    Op op;
    int record;      // the operation's record, counted from 0 (track 1's sector 0)
    int byte;        // the record's byte, 0 to 260; 261 is the check byte
    bool low;        // the byte's second nibble
    bool pc_reads;   // the PC misreads the C64's lines; else the C64 misreads the PC's
    uint8_t mask;    // the lines that read wrong (as the five lines, bit 4 the toggle)
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// Track 1's sector 5. A misread line must look like a change to the end
// that misreads it, so its record holds bytes whose nibbles see to that.
constexpr int kRecord = 5;
constexpr int kTracks = 2;  // the operations stop after these
constexpr int kZeroNibbleByte = 10;  // its first nibble is 0
struct RecordByte {
    int byte;
    uint8_t value;
};
constexpr RecordByte kRecordBytes[] = {
    {4, 0x34}, {5, 0x56}, {kZeroNibbleByte, 0x05}, {200, 0x12}, {259, 0x12},
};

const Fault kFaults[] = {
    {"BackupFirstFastByteEchoWrong", Op::backup, kRecord, 1, false, false, 0x01},
    {"BackupFirstRunsLastByteEchoWrong", Op::backup, kRecord, 4, true, false, 0x04},
    {"BackupNextRunsFirstByteEchoWrong", Op::backup, kRecord, 5, false, false, 0x02},
    {"BackupLastDataByteEchoToggleWrong", Op::backup, kRecord, 259, true, false, 0x10},
    {"BackupCheckByteEchoWrong", Op::backup, kRecord, 261, true, false, 0x08},
    {"BackupPcMisreadsAByte", Op::backup, kRecord, 100, true, true, 0x08},
    {"RestoreFirstFastByteWrong", Op::restore, kRecord, 1, false, false, 0x01},
    {"RestoreNibbleWithoutToggle", Op::restore, kRecord, 200, true, false, 0x10},
    {"RestoreFirstNibbleWithToggle", Op::restore, kRecord, 5, false, false, 0x10},
    {"RestoreCheckByteWithoutToggle", Op::restore, kRecord, 261, true, false, 0x10},
    {"RestorePcMisreadsAnEcho", Op::restore, kRecord, 150, false, true, 0x04},
    // The PC's sweep then begins with the 0 it wrote last.
    {"RestoreSweepBeginsWithTheLastValue", Op::restore, kRecord, kZeroNibbleByte, false, true, 0x08},
};

class Vorlink64Lockstep : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override
    {
        disk_ = sample_disk_image();
        image_ = disk_;
        for (size_t i = 0; i < image_.size(); i++) image_[i] = uint8_t(image_[i] ^ (i * 7 + 0x5A));
        const size_t data = size_t(sector_index(1, kRecord)) * 256 - 4;
        for (const RecordByte& b : kRecordBytes) disk_[data + size_t(b.byte)] = image_[data + size_t(b.byte)] = b.value;
        // The restore's check byte with two different nibbles.
        while (check_byte(1, kRecord) >> 4 == (check_byte(1, kRecord) & 0x0F)) image_[data + 100]++;
        std::string error;
        ASSERT_TRUE(lockstep_start(rig_, kit_program("vorlink64.prg"), disk_, error)) << error;
        pc_.init();
        rig_.sweeps = 0;
    }

    // Arms the fault for the block about to go, if it is the fault's record.
    void arm(int record, bool c64_sends)
    {
        const Fault& f = GetParam();
        if (record != f.record) return;
        const bool turns = c64_sends ? pc_.direction == Joyconnection::TO64 : pc_.direction == Joyconnection::FROM64;
        // The PC's writes for the block: its turn (two writes to receive,
        // one to send), then two per byte.
        uint64_t write = rig_.writes + (turns ? (c64_sends ? 2 : 1) : 0) + 2 * uint64_t(f.byte);
        if (c64_sends && f.pc_reads) write += f.low ? 1 : 0;  // the C64's nibble answers the write before
        else write += f.low ? 2 : 1;
        const uint8_t mask = f.mask;
        if (f.pc_reads)
            rig_.to_pc = [write, mask](uint64_t n, uint8_t status) {
                return n == write ? uint8_t(status ^ (mask << 3)) : status;
            };
        else
            rig_.to_c64 = [write, mask](uint64_t n, uint8_t value) {
                return n == write ? uint8_t(value ^ mask) : value;
            };
    }

    void backup(std::vector<std::vector<uint8_t>>& records)
    {
        unsigned char command = 'S';
        pc_.putblock(&command, 1);
        int count = 0;
        for (int track = 1; track <= kTracks; track++) {
            unsigned char go_on = 0;
            pc_.putblock(&go_on, 1);
            std::vector<uint8_t> record(kRecordSize);
            do {
                arm(count++, true);
                pc_.getblock(record.data(), kRecordSize);
                records.push_back(record);
            } while (record[1] != calcsectors(track) - 1);
        }
        unsigned char stop = 0xFF;
        pc_.putblock(&stop, 1);
    }

    // The record of (track, sector) as the restore sends it.
    std::vector<uint8_t> record_of(int track, int sector) const
    {
        std::vector<uint8_t> record = {uint8_t(track), uint8_t(sector), '+', 7};
        const size_t at = size_t(sector_index(track, sector)) * 256;
        uint8_t sum = 0;
        for (size_t i = 0; i < 256; i++) {
            record.push_back(image_[at + i]);
            sum ^= image_[at + i];
        }
        record.push_back(sum);
        return record;
    }
    uint8_t check_byte(int track, int sector) const
    {
        uint8_t sum = 0;
        for (uint8_t b : record_of(track, sector)) sum = uint8_t(sum + b);
        return sum;
    }

    void restore()
    {
        unsigned char bytes[] = {'M', 'V', 'K'};
        for (unsigned char& b : bytes) pc_.putblock(&b, 1);
        int count = 0;
        for (int track = 1; track <= kTracks; track++) {
            unsigned char go_on = 0;
            pc_.putblock(&go_on, 1);
            for (int sector = 0; sector < calcsectors(track); sector++) {
                std::vector<uint8_t> record = record_of(track, sector);
                arm(count++, false);
                pc_.putblock(record.data(), kRecordSize);
            }
            unsigned char written = 0xFF;
            pc_.getblock(&written, 1);
            ASSERT_EQ(written, 0) << "track " << track;
        }
        unsigned char stop = 0xFF;
        pc_.putblock(&stop, 1);
    }

    std::vector<uint8_t> disk_, image_;
    LockstepC64 rig_;
    Joyconnection pc_{kTestPortBase};
};

TEST_P(Vorlink64Lockstep, OneSynchronisationAndTheRecordComesWhole)
{
    const Fault& f = GetParam();
    const size_t sectors = size_t(sector_index(kTracks + 1, 0));
    if (f.op == Op::backup) {
        std::vector<std::vector<uint8_t>> records;
        backup(records);
        std::vector<uint8_t> got(sectors * 256, 0xEE);
        for (const std::vector<uint8_t>& r : records)
            std::copy(r.begin() + 4, r.begin() + 260, got.begin() + long(sector_index(r[0], r[1])) * 256);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), disk_.begin())) << "the backup's sectors differ from the disk";
    } else {
        restore();
        const std::vector<uint8_t>& on_disk = rig_.drive->disk.data;
        EXPECT_TRUE(std::equal(image_.begin(), image_.begin() + long(sectors * 256), on_disk.begin()))
            << "the disk's sectors differ from the image";
    }
    EXPECT_EQ(rig_.sweeps, 1) << "synchronisations after the one misread line";
}

INSTANTIATE_TEST_SUITE_P(Moments, Vorlink64Lockstep, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
