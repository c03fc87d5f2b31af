// The time a real 1541 takes, as the bus calls report it for a machine
// running at the real speed: serial bytes, head travel and the revolution,
// the read retries, and the format.
#include <gtest/gtest.h>

#include "drive/bus.h"
#include "drive/timing.h"
#include "tests/drive/drive_fixture.h"

namespace {

const uint32_t kByte = kDriveTiming.serial_byte_us;
const uint32_t kStep = kDriveTiming.track_step_us;
const uint32_t kTurn = kDriveTiming.revolution_us;

TEST(TimingTest, EveryCallCostsItsSerialBytes)
{
    DriveFixture f;
    EXPECT_EQ(bus_listen(f.drive, kDriveDevice, kBusData | 15).busy_us, 2 * kByte);
    EXPECT_EQ(bus_ciout(f.drive, 'I').busy_us, kByte);
    bus_unlisten(f.drive);
    EXPECT_EQ(bus_talk(f.drive, kDriveDevice, kBusData | 15).busy_us, 2 * kByte);
    EXPECT_EQ(bus_acptr(f.drive).busy_us, kByte);
    EXPECT_EQ(bus_untalk(f.drive).busy_us, kByte);
    // Some 400 bytes a second.
    EXPECT_NEAR(1e6 / kByte, 400, 10);
}

// The command's time comes with its UNLISTEN: the head's travel from where
// the last job left it, then half a revolution.
TEST(TimingTest, BlockJobsCostTheHeadsTravelAndHalfARevolution)
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    command(f.bus, "U1:2 0 18 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + kTurn / 2);
    command(f.bus, "U1:2 0 35 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + 17 * kStep + kTurn / 2);
    command(f.bus, "B-P 2 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte);
    command(f.bus, "U2:2 0 1 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + 34 * kStep + kTurn / 2);
}

// A sector that fails costs a revolution per attempt, as many as $006A says.
TEST(TimingTest, FailedReadsCostOneRevolutionPerRetry)
{
    DriveFixture f(with_error_bytes(sample_disk().image(), {{357, 5}}));  // track 18 sector 0
    kernal_open(f.bus, 2, "#");
    command(f.bus, "U1:2 0 18 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + 5 * kTurn);
    command(f.bus, std::string("M-W") + char(0x6A) + char(0) + char(1) + char(1));
    command(f.bus, "U1:2 0 18 0");
    EXPECT_EQ(f.bus.last_unlisten_us, kByte + 1 * kTurn);
}

TEST(TimingTest, FormatTakesAsLongAsA1541s)
{
    DriveFixture f;
    command(f.bus, "N:NAME,ID");
    EXPECT_GE(f.bus.last_unlisten_us, kDriveTiming.format_us);
    EXPECT_LT(f.bus.last_unlisten_us, kDriveTiming.format_us + kTurn * 2);
    EXPECT_NEAR(kDriveTiming.format_us / 1e6, 80, 20);
}

}  // namespace
