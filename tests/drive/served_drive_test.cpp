// SPDX-License-Identifier: GPL-3.0-or-later
// The drive behind the served KERNAL's calls on the board's clock: at the
// real speed each call keeps it busy for the time a 1541 takes and the reply
// names the moment it is done; a call that comes while it is busy waits for
// it; otherwise it answers at once.
#include <gtest/gtest.h>

#include "drive/bus.h"
#include "drive/served_drive.h"
#include "drive/timing.h"
#include "tests/drive/drive_fixture.h"

namespace {

struct ServedRig {
    DriveFixture f;
    Board board;
    ServedDrive served;
    ServedBus bus;
    uint64_t tick_us = 0;  // ticks in a microsecond
    explicit ServedRig(bool real_time)
    {
        const uint64_t clocks[] = {985248, kDriveCpuHz};
        board_init(board, clocks, 2);
        EXPECT_TRUE(served_drive_join(served, f.drive, board, real_time, 0));
        bus = served_drive_bus(served);
        tick_us = board.ticks_per_second / 1000000;
    }
    BusReply call(BusCall c, uint64_t at_us, uint8_t byte = 0)
    {
        return bus.call(bus.context, c, kDriveDevice, byte, at_us * tick_us);
    }
};

TEST(ServedDriveTest, AtTheRealSpeedACallKeepsTheDriveBusyForItsTime)
{
    ServedRig r(true);
    const uint64_t byte_us = kDriveTiming.serial_byte_us;
    BusReply reply = r.call(BusCall::listen, 1000, kBusData | 15);
    EXPECT_EQ(reply.done, (1000 + 2 * byte_us) * r.tick_us) << "LISTEN and SECOND: two bytes";
    // A byte sent before the drive is done waits for it.
    reply = r.call(BusCall::ciout, 1001, 'I');
    EXPECT_EQ(reply.done, (1000 + 3 * byte_us) * r.tick_us);
    // Long after: from its own moment.
    reply = r.call(BusCall::unlisten, 100000);
    EXPECT_EQ(reply.done, (100000 + uint64_t(reply.busy_us)) * r.tick_us);
    EXPECT_GT(reply.busy_us, byte_us) << "the initialise's work comes with the UNLISTEN";
}

TEST(ServedDriveTest, OtherwiseItAnswersAtOnceAndAnotherDeviceIsNotThere)
{
    ServedRig r(false);
    const BusReply reply = r.call(BusCall::listen, 5000, kBusData | 15);
    EXPECT_EQ(reply.done, 5000 * r.tick_us);
    EXPECT_EQ(reply.status, 0);
    const BusReply other = r.bus.call(r.bus.context, BusCall::listen, 9, kBusData, 7000 * r.tick_us);
    EXPECT_EQ(other.status & kStatusNotPresent, kStatusNotPresent) << "device 9 is not there";
}

}  // namespace
