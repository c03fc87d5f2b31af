// SPDX-License-Identifier: GPL-3.0-or-later
// The time a real 1541 takes, as the bus calls report it for a machine
// running at the real speed: serial bytes, the motor's spin-up, the head's
// steps at the controller's interrupt and its settle, the revolution, the
// verify after a write, the DOS's retries, and the format.
#include <gtest/gtest.h>

#include "drive/bus.h"
#include "drive/timing.h"
#include "tests/drive/drive_fixture.h"

namespace {

const uint32_t kByte = kDriveTiming.serial_byte_us;
const uint32_t kIrq = kDriveTiming.controller_interrupt_us;
const uint32_t kSettle = kDriveTiming.settle_interrupts * kIrq;
const uint32_t kTurn = kDriveTiming.revolution_us;
const uint32_t kSpinUp = kDriveTiming.spin_up_us;

std::string retries(uint8_t count)
{
    return std::string("M-W") + char(0x6A) + char(0) + char(1) + char(count);
}

TEST(TimingTest, EveryCallCostsItsSerialBytes)
{
    DriveFixture f;
    EXPECT_EQ(bus_listen(f.drive, kDriveDevice, kBusData | 15).busy_us, 2 * kByte);
    EXPECT_EQ(bus_ciout(f.drive, 'I').busy_us, kByte);
    bus_unlisten(f.drive);
    EXPECT_EQ(bus_talk(f.drive, kDriveDevice, kBusData | 15).busy_us, 2 * kByte);
    EXPECT_EQ(bus_acptr(f.drive).busy_us, kByte);
    EXPECT_EQ(bus_untalk(f.drive).busy_us, kByte);
    // Some 400 bytes a second; the controller's interrupt every 14.8 ms.
    EXPECT_NEAR(1e6 / kByte, 400, 10);
    EXPECT_NEAR(kIrq / 1000.0, 14.8, 0.1);
}

// The command's time comes with its UNLISTEN: the motor's spin-up for the
// first job, the head's half-track steps and settle, then half a revolution;
// a write waits one more for its verify.
TEST(TimingTest, BlockJobsCostSpinUpSeekSettleAndTheRevolution)
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    command(f.bus, "U1:2 0 18 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + kSpinUp + kTurn / 2);
    command(f.bus, "U1:2 0 35 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + 34 * kIrq + kSettle + kTurn / 2);
    command(f.bus, "U1:2 0 35 1");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + kTurn / 2);
    command(f.bus, "B-P 2 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte);
    command(f.bus, "U2:2 0 1 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + 68 * kIrq + kSettle + kTurn / 2 + kTurn);
}

// The motor runs on for a while after the last job, then stops, and the
// next job waits for it to spin up again.
TEST(TimingTest, TheMotorStopsAfterItsRunOnTime)
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    command(f.bus, "U1:2 0 18 0");
    drive_pass_time(f.drive, motor_run_on_us() / 2);
    command(f.bus, "U1:2 0 18 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + kTurn / 2);
    drive_pass_time(f.drive, motor_run_on_us());
    command(f.bus, "U1:2 0 18 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + kSpinUp + kTurn / 2);
    EXPECT_NEAR(motor_run_on_us() / 1e6, 3.8, 0.1);
}

// A sector that always fails costs a revolution per try; the count at $006A
// says how many tries, bit 6 leaves out the four head offsets (a half-track
// step each way) and bit 7 the bump, after which the head comes back from
// track 1. A disk ID mismatch is not retried.
TEST(TimingTest, FailedReadsCostTheirTriesOffsetsAndBump)
{
    const uint32_t bump = (92 + kDriveTiming.settle_interrupts) * kIrq;
    const uint32_t back_from_track_1 = 34 * kIrq + kSettle;
    struct Case {
        uint8_t count;
        uint32_t busy_us;  // without the command's serial byte
    } cases[] = {
        {5, 31 * kTurn + 4 * kIrq + bump + back_from_track_1},
        {0x41, 3 * kTurn + bump + back_from_track_1},
        {0x81, 6 * kTurn + 4 * kIrq},
        {0xC1, 2 * kTurn},
        {0xC5, 6 * kTurn},
    };
    for (const Case& c : cases) {
        DriveFixture f(with_error_bytes(sample_disk().image(), {{357, 5}}));  // track 18 sector 0
        kernal_open(f.bus, 2, "#");
        command(f.bus, retries(c.count));
        command(f.bus, "U1:2 0 18 1");  // the motor up to speed, the head on track 18
        command(f.bus, "U1:2 0 18 0");
        EXPECT_EQ(f.bus.last_unlisten_us, kByte + c.busy_us) << int(c.count);
    }

    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    command(f.bus, "U1:2 0 18 1");
    command(f.bus, std::string("M-W") + char(0x12) + char(0) + char(2) + "ZZ");
    command(f.bus, "U1:2 0 18 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + kTurn / 2);
}

TEST(TimingTest, FormatTakesAsLongAsA1541s)
{
    DriveFixture f;
    command(f.bus, "N:NAME,ID");
    EXPECT_GE(f.bus.last_unlisten_us, kDriveTiming.format_us);
    EXPECT_LT(f.bus.last_unlisten_us, kDriveTiming.format_us + kTurn * 4);
    EXPECT_NEAR(kDriveTiming.format_us / 1e6, 80, 20);
}

}  // namespace
