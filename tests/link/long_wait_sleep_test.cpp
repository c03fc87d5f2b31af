// SPDX-License-Identifier: GPL-3.0-or-later
// A long wait on the virtual cable, whose reads sleep: the link's own clock,
// the monotonic one, must still bring the notice in time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cable/cable.h"
#include "link/joyconnection.h"
#include "platform/port.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"

namespace {

int notices_shown = 0;

// The first notice is answered with q.
void q_at_the_notice(const char* text)
{
    if (!text) return;
    if (notices_shown++ == 0) test_console_feed_keys("q");
}

class LongWaitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
        notices_shown = 0;
        watch.show_notice = q_at_the_notice;
        watch.stall_seconds = 1;
    }
    // Synchronised and turned to send, as the start-up leaves it.
    Joyconnection connected()
    {
        Joyconnection j(kTestPortBase);
        j.direction = Joyconnection::TO64;
        j.watch = &watch;
        return j;
    }
    LinkWatch watch;
};

// On the virtual cable an unchanged register soon makes every read sleep
// for up to 20 ms. The watch must still look at the clock and the keyboard
// in time: with a threshold of 1 s, q at the first notice ends the wait well
// before a look every so many reads (64 of 20 ms) would have come round twice.
TEST_F(LongWaitTest, SleepingReadsOnTheVirtualCableKeepTheLooksOnTime)
{
    CableRegisters registers;
    cable_init(&registers, "native");  // nobody at the far end
    test_cable_wire(&registers);
    Joyconnection j = connected();
    const auto start = std::chrono::steady_clock::now();
    unsigned char command = 'S';
    EXPECT_EQ(j.putblock(&command, 1), -1);
    const auto took = std::chrono::steady_clock::now() - start;
    test_cable_wire(nullptr);
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::milliseconds(1800));
    EXPECT_GT(port_sleeping_reads(), 0u);
    EXPECT_EQ(notices_shown, 1);
}

}  // namespace
