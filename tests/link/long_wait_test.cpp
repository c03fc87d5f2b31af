// SPDX-License-Identifier: GPL-3.0-or-later
// Waits on a quiet C64: the notice on the status line, its updates and its
// end, and q giving up on the C64. The link's clock here is the tests'
// virtual one (tests/support/virtual_clock.cpp), so that the seconds of
// these waits pass at once; long_wait_sleep_test.cpp keeps the real clock
// for the waits whose reads sleep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/geometry.h"
#include "link/joyconnection.h"
#include "platform/console.h"
#include "platform/delay.h"
#include "platform/port.h"
#include "tests/link/script_peer.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"

namespace {

// What the link asked the status line to show; "" for an erase.
std::vector<std::string> notices;
// Feeds this key when the first notice shows (0: none).
char key_at_notice = 0;

void record_notice(const char* text)
{
    notices.push_back(text ? text : "");
    if (text && key_at_notice) {
        test_console_feed_keys(std::string(1, key_at_notice));
        key_at_notice = 0;
    }
}

// A C64 that echoes the first nibble of 0xA5 only at `answer_at`.
ScriptedPeer slow_echo(long long answer_at)
{
    ScriptedPeer peer;
    peer.on_read = [answer_at] {
        const std::vector<uint8_t> w = test_cable_writes();
        if (w.empty()) return uint8_t(0xF8);
        if (w.back() == 0x0A) return uint8_t(clock_ms() >= answer_at ? 0x05 << 3 : 0xF8);
        return uint8_t(echo_of(w.back()));
    };
    return peer;
}

class LongWaitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
        notices.clear();
        key_at_notice = 0;
        watch.show_notice = record_notice;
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

// A C64 that takes 2.5 s to echo the first nibble of a byte: after a second
// the notice says how long it has not answered, it counts up each second,
// and it is erased as soon as the echo comes; the byte then goes through.
TEST_F(LongWaitTest, NoticeCountsTheSecondsAndGoesWhenTheC64Answers)
{
    test_cable_script(slow_echo(clock_ms() + 2500));
    Joyconnection j = connected();
    EXPECT_EQ(j.putbyte(0xA5), 0);
    EXPECT_EQ(notices, (std::vector<std::string>{"C64 has not answered for 1 s - q stops",
                                                 "C64 has not answered for 2 s - q stops", ""}));
    EXPECT_FALSE(watch.given_up);
}

// q at the notice gives up: the block operation returns -1 at once, the
// notice is erased, and every later block of any copy is refused without a
// write on the cable. The notice names the task the operation set.
TEST_F(LongWaitTest, QAtTheNoticeGivesUpOnTheC64)
{
    ScriptedPeer peer;  // a C64 that never answers
    peer.on_read = [] { return uint8_t(0xF8); };
    test_cable_script(peer);
    key_at_notice = 'q';
    Joyconnection j = connected();
    j.awaiting(C64Task::reading_track, 7);
    unsigned char record[kRecordSize] = {};
    EXPECT_EQ(j.getblock(record, kRecordSize), -1);
    EXPECT_TRUE(watch.given_up);
    EXPECT_EQ(notices, (std::vector<std::string>{"C64 reading track 7 for 1 s - q stops", ""}));

    const size_t writes = test_cable_writes().size();
    Joyconnection copy = j;
    unsigned char go_on = 0;
    EXPECT_EQ(copy.putblock(&go_on, 1), -1);
    EXPECT_EQ(test_cable_writes().size(), writes);
}

// Keys are left alone until the notice shows (a q typed while the data
// flows is for the stop between tracks); a key other than q at the notice
// is swallowed and the wait goes on.
TEST_F(LongWaitTest, KeysCountOnlyOnceTheNoticeShows)
{
    test_console_feed_keys("q");
    test_cable_script(slow_echo(clock_ms() + 300));
    Joyconnection j = connected();
    EXPECT_EQ(j.putbyte(0xA5), 0);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(con_kbhit(), 1) << "the q is still there for the operation";
    con_getch();

    test_cable_reset();
    test_cable_script(slow_echo(clock_ms() + 1700));
    key_at_notice = 'x';
    Joyconnection k = connected();
    EXPECT_EQ(k.putbyte(0xA5), 0);
    EXPECT_FALSE(watch.given_up);
    EXPECT_EQ(con_kbhit(), 0) << "the x was taken at the notice";
}

// The notice's words for each task.
TEST(LongWaitText, NamesWhatTheC64IsBusyWith)
{
    const struct {
        C64Task task;
        int track;
        int seconds;
        const char* text;
    } cases[] = {
        {C64Task::answering, 0, 40, "C64 has not answered for 40 s - q stops"},
        {C64Task::reading_track, 13, 5, "C64 reading track 13 for 5 s - q stops"},
        {C64Task::writing_track, 7, 12, "C64 writing track 7 for 12 s - q stops"},
        {C64Task::formatting_disk, 1, 97, "C64 formatting the disk for 97 s - q stops"},
        {C64Task::reading_directory, 18, 6, "C64 reading directory for 6 s - q stops"},
    };
    for (const auto& c : cases) {
        char text[64];
        long_wait_text(text, sizeof text, c.task, c.track, c.seconds);
        EXPECT_STREQ(text, c.text);
        EXPECT_LE(std::string(text).size(), 44u) << "the status line has 44 columns";
    }
}

// VORLINK_STALL_SECONDS sets the threshold; anything but a whole number of
// seconds from 1 up leaves the default of 5.
TEST(LongWaitThreshold, ComesFromTheEnvironment)
{
    const struct {
        const char* value;
        int seconds;
    } cases[] = {{"1", 1}, {"30", 30}, {"", 5}, {"0", 5}, {"-3", 5}, {"2s", 5}, {"x", 5}};
    for (const auto& c : cases) {
        setenv("VORLINK_STALL_SECONDS", c.value, 1);
        EXPECT_EQ(stall_seconds_from_environment(), c.seconds) << "'" << c.value << "'";
    }
    unsetenv("VORLINK_STALL_SECONDS");
    EXPECT_EQ(stall_seconds_from_environment(), 5);
}

// Inside an operation a synchronisation that never comes about (a C64 that
// echoes every value, the final 26 too) is not silent either: after the
// stall time the notice says what q ends, and q there returns from init
// with the C64 given up instead of ending the program.
TEST_F(LongWaitTest, SweepInsideAnOperationGetsTheNoticeAndQEndsTheOperation)
{
    ScriptedPeer peer;
    peer.on_read = [] {
        const std::vector<uint8_t> w = test_cable_writes();
        return uint8_t(w.empty() ? 0xF8 : echo_of(w.back()));
    };
    test_cable_script(peer);
    key_at_notice = 'q';
    Joyconnection j = connected();
    j.awaiting(C64Task::writing_track, 4);
    EXPECT_EQ(j.init(), -1);
    EXPECT_TRUE(watch.given_up);
    EXPECT_EQ(notices, (std::vector<std::string>{"C64 out of step for 1 s - q ends the restore", ""}));
    unsigned char go_on = 0;
    EXPECT_EQ(j.putblock(&go_on, 1), -1);
}

// A C64 that synchronises every time but fails every byte (a wrong echo of
// each second nibble): the block can never go through, though no sweep
// lasts. After the stall time its notice shows, and q ends the operation.
TEST_F(LongWaitTest, BlockThatKeepsFailingGetsTheNoticeAndQEndsTheOperation)
{
    ScriptedPeer peer;
    peer.on_read = [] {
        const std::vector<uint8_t> w = test_cable_writes();
        if (w.empty()) return uint8_t(0xF8);
        const uint8_t v = w.back();
        const size_t n = w.size();
        bool swept = n >= 33 && v == 26;
        for (size_t i = 0; swept && i < 32; i++) swept = w[n - 33 + i] == i;
        if (swept) return uint8_t(0xF8);  // the answer to a complete sweep
        const bool in_sweep = n >= 2 && v >= 0x10 && v <= 0x1F && w[n - 2] == v - 1;
        if ((v & 0x10) && !in_sweep) return uint8_t(echo_of(v) ^ 0x08);
        return uint8_t(echo_of(v));
    };
    test_cable_script(peer);
    key_at_notice = 'q';
    Joyconnection j = connected();
    j.awaiting(C64Task::writing_track, 9);
    unsigned char command = 'S';
    EXPECT_EQ(j.putblock(&command, 1), -1);
    EXPECT_TRUE(watch.given_up);
    EXPECT_EQ(notices, (std::vector<std::string>{"C64 out of step for 1 s - q ends the restore", ""}));
}

}  // namespace
