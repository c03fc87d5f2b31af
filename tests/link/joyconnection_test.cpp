// SPDX-License-Identifier: GPL-3.0-or-later
// The PC end of the cable, checked write by write against a scripted C64.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include <unistd.h>

#include "link/joyconnection.h"
#include "platform/cleanup_files.h"
#include "tests/support/run_program.h"
#include "tests/link/script_peer.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes sweep_and_confirm()
{
    Bytes b;
    for (int v = 0; v < 32; v++) b.push_back(uint8_t(v));
    b.push_back(26);
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class JoyconnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
    }
    // A connection as the start-up leaves it: synchronised, turned to TO64,
    // with the C64's confirmation 0x1F on the status lines.
    Joyconnection connected()
    {
        test_cable_set_status(0xF8);
        Joyconnection j(kTestPortBase);
        j.direction = Joyconnection::TO64;
        return j;
    }
    void expect_script_kept(const ScriptPeer& peer)
    {
        EXPECT_TRUE(peer.mismatches().empty()) << ::testing::PrintToString(peer.mismatches());
        EXPECT_TRUE(peer.finished()) << "the PC stopped before the script ended";
    }
};

TEST_F(JoyconnectionTest, ConstructorTakesTheStatusRegisterNextToTheDataRegister)
{
    Joyconnection j(0x278);
    EXPECT_EQ(j.lptportout, 0x278);
    EXPECT_EQ(j.lptportin, 0x279);
    EXPECT_TRUE(test_cable_writes().empty()) << "the constructor touches no port";
}

// Sending 0xA5 writes 0x0A, expects the echo 0x05, then writes 0x15 and
// expects 0x1A.
TEST_F(JoyconnectionTest, PutbyteSendsHighNibbleThenLowNibbleWithToggle)
{
    ScriptPeer peer;
    peer.step(0x0A, 0x05 << 3).step(0x15, 0x1A << 3);
    peer.install();
    Joyconnection j = connected();
    EXPECT_EQ(j.putbyte(0xA5), 0);
    EXPECT_EQ(test_cable_writes(), (Bytes{0x0A, 0x15}));
    expect_script_kept(peer);
}

// Receiving: the turnaround (0x08, then 0x00 once the C64's toggle is 0),
// then the status values 0x1A and 0x05 give 0xA5, echoed as 0x15 and 0x0A.
TEST_F(JoyconnectionTest, GetbyteTurnsAroundAndTakesNibblesAsTheyStand)
{
    ScriptPeer peer;
    peer.step(0x08, 0x00).step(0x00, 0x1A << 3).step(0x15, 0x05 << 3).step(0x0A, ScriptPeer::kLeave);
    peer.install();
    Joyconnection j = connected();
    unsigned char c = 0;
    EXPECT_EQ(j.getbyte(c), 0);
    EXPECT_EQ(c, 0xA5);
    EXPECT_EQ(j.direction, Joyconnection::FROM64);
    EXPECT_EQ(test_cable_writes(), (Bytes{0x08, 0x00, 0x15, 0x0A}));
    expect_script_kept(peer);
}

// A one-byte block 0x53 goes out as 0x53 and its sum 0x53; the C64's reply
// comes back after the turnaround.
struct PutblockCase {
    const char* name;
    Bytes block;
    uint8_t sum;
};
void PrintTo(const PutblockCase& c, std::ostream* os) { *os << c.name; }

class PutblockTest : public JoyconnectionTest, public ::testing::WithParamInterface<PutblockCase> {};

TEST_P(PutblockTest, SendsBytesAndSumThenTakesTheReply)
{
    const PutblockCase& c = GetParam();
    Bytes on_wire = c.block;
    on_wire.push_back(c.sum);
    ScriptPeer peer;
    peer.pc_sends(on_wire).c64_sends({0x00}, true, ScriptPeer::kLeave);
    peer.install();
    Joyconnection j = connected();
    Bytes block = c.block;
    EXPECT_EQ(j.putblock(block.data(), int(block.size())), 0);
    EXPECT_EQ(j.direction, Joyconnection::FROM64);
    expect_script_kept(peer);
}

Bytes all_ff(int n) { return Bytes(size_t(n), 0xFF); }

INSTANTIATE_TEST_SUITE_P(Blocks, PutblockTest,
                         ::testing::Values(PutblockCase{"command", {0x53}, 0x53},
                                           PutblockCase{"zero", {0x00}, 0x00},
                                           // 261 * 0xFF = 66555, which is 0xFB modulo 256
                                           PutblockCase{"record", all_ff(261), 0xFB}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply other than 0x00 makes the PC synchronise and send the whole block
// again; the counter it drew on row 1 is erased afterwards.
TEST_F(JoyconnectionTest, RejectedBlockIsSentAgainAfterSynchronising)
{
    ScriptPeer peer;
    peer.pc_sends({0x53, 0x53}).c64_sends({0x01}, true, ScriptPeer::kLeave);
    peer.sync();
    peer.pc_sends({0x53, 0x53}).c64_sends({0x00}, true, ScriptPeer::kLeave);
    peer.install();
    Joyconnection j = connected();
    unsigned char cmd = 0x53;
    EXPECT_EQ(j.putblock(&cmd, 1), 0);
    expect_script_kept(peer);
    const Bytes attempt = {0x05, 0x13, 0x05, 0x13, 0x08, 0x00, pc_echo_first(0x01), pc_echo_second(0x01)};
    const Bytes retry = {0x05, 0x13, 0x05, 0x13, 0x08, 0x00, pc_echo_first(0x00), pc_echo_second(0x00)};
    EXPECT_EQ(test_cable_writes(), concat({attempt, sweep_and_confirm(), retry}));
    EXPECT_EQ(test_console_text(1, 1, 4), "    ");
}

// A second nibble that arrives with the C64's toggle still at 1 is a line
// error: the PC writes no echo for it, synchronises and receives the whole
// block again, then accepts it with 0x00.
TEST_F(JoyconnectionTest, SecondNibbleWithoutToggleChangeRepeatsTheBlock)
{
    ScriptPeer peer;
    peer.step(0x08, 0x00).step(0x00, c64_first_nibble(0x53));
    peer.step(pc_echo_first(0x53), (0x10 | 0x03) << 3);  // new nibble, toggle unchanged
    peer.sync();
    peer.c64_sends({0x53, 0x53}, true, 0xF8).pc_turns_to_send().pc_sends({0x00});
    peer.install();
    Joyconnection j = connected();
    unsigned char c = 0;
    EXPECT_EQ(j.getblock(&c, 1), 0);
    EXPECT_EQ(c, 0x53);
    EXPECT_EQ(j.direction, Joyconnection::TO64);
    expect_script_kept(peer);
    const Bytes writes = test_cable_writes();
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(Bytes(writes.begin(), writes.begin() + 4), (Bytes{0x08, 0x00, pc_echo_first(0x53), 0x00}))
        << "the sweep starts right after the echo of the first nibble";
}

// A check byte that does not match is answered 0xFF, then the PC
// synchronises and receives the block again.
TEST_F(JoyconnectionTest, BadCheckByteIsRejectedAndReceivedAgain)
{
    ScriptPeer peer;
    peer.c64_sends({0x44, 0x45}, true, 0xF8).pc_turns_to_send().pc_sends({0xFF});
    peer.sync();
    peer.c64_sends({0x44, 0x44}, true, 0xF8).pc_turns_to_send().pc_sends({0x00});
    peer.install();
    Joyconnection j = connected();
    unsigned char c = 0;
    EXPECT_EQ(j.getblock(&c, 1), 0);
    EXPECT_EQ(c, 0x44);
    expect_script_kept(peer);
}

// The C64 turns to send, then is away at its drive for 5 ms before the
// block's first nibble; 1 ms into that a glitch raises its toggle line for
// 0.3 ms. The glitch is no nibble: the PC echoes nothing until the real one
// and takes the block the C64 sent.
TEST_F(JoyconnectionTest, GlitchOnTheToggleWhileTheC64IsAwayIsNoNibble)
{
    using Clock = std::chrono::steady_clock;
    ScriptPeer peer;
    peer.step(0x08, 0x00).step(0x00, ScriptPeer::kLeave);
    peer.step(pc_echo_first(0x44), c64_second_nibble(0x44)).step(pc_echo_second(0x44), c64_first_nibble(0x44));
    peer.step(pc_echo_first(0x44), c64_second_nibble(0x44)).step(pc_echo_second(0x44), 0xF8);
    peer.pc_turns_to_send().pc_sends({0x00});
    bool away = false;
    bool back = false;
    Clock::time_point since;
    peer.install([&]() -> uint8_t {
        const uint8_t status = test_cable_status();
        if (back || test_cable_writes().size() != 2) return status;
        const auto now = Clock::now();
        if (!away) {
            away = true;
            since = now;
        }
        const auto t = now - since;
        if (t >= std::chrono::milliseconds(5)) {
            back = true;
            test_cable_set_status(uint8_t(c64_first_nibble(0x44)));
            return test_cable_status();
        }
        if (t >= std::chrono::microseconds(1000) && t < std::chrono::microseconds(1300)) return uint8_t(status ^ 0x80);
        return status;
    });
    Joyconnection j = connected();
    unsigned char c = 0;
    EXPECT_EQ(j.getblock(&c, 1), 0);
    EXPECT_EQ(c, 0x44);
    EXPECT_TRUE(back) << "the C64 never came back";
    expect_script_kept(peer);
}

// A change of status bits 0-2 alone ends a wait; the fresh reading after it
// decides whether the echo is right.
struct StatusBitsCase {
    const char* name;
    std::vector<uint8_t> reads_after_high_nibble;
    int result;
};
void PrintTo(const StatusBitsCase& c, std::ostream* os) { *os << c.name; }

class StatusBitsTest : public JoyconnectionTest, public ::testing::WithParamInterface<StatusBitsCase> {};

TEST_P(StatusBitsTest, WaitEndsOnAnyChangeAndTheFreshReadingCounts)
{
    static std::deque<uint8_t> reads;
    static uint8_t status;
    reads.assign(GetParam().reads_after_high_nibble.begin(), GetParam().reads_after_high_nibble.end());
    status = 0x00;
    ScriptedPeer peer;
    peer.on_write = [](uint8_t v) {
        if (v == 0x15) status = 0x1A << 3 | 0x01;
    };
    peer.on_read = []() -> uint8_t {
        if (!reads.empty() && test_cable_last_write() == 0x0A) {
            status = reads.front();
            reads.pop_front();
        }
        return status;
    };
    test_cable_script(peer);
    Joyconnection j = connected();
    EXPECT_EQ(j.putbyte(0xA5), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, StatusBitsTest,
    ::testing::Values(
        // bits 0-2 change first; the next reading shows the right echo 0x05
        StatusBitsCase{"RightEchoFollows", {0x00, 0x01, 0x29}, 0},
        // bits 0-2 change and the lines still show the old value
        StatusBitsCase{"LinesUnchanged", {0x00, 0x01, 0x01}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A C64 that echoes the sweep and confirms the 26 with 0x1F synchronises in
// one pass; the data register keeps the 26.
TEST_F(JoyconnectionTest, InitSynchronisesInOnePassWithAnEchoingC64)
{
    ScriptPeer peer;
    peer.sync();
    peer.install();
    Joyconnection j(kTestPortBase);
    EXPECT_EQ(j.init(), 0);
    EXPECT_EQ(j.direction, Joyconnection::TO64);
    EXPECT_EQ(test_cable_writes(), sweep_and_confirm());
    EXPECT_EQ(test_console_text(1, 1, 4), "    ");
    expect_script_kept(peer);
}

TEST_F(JoyconnectionTest, AbortAndDestructorDriveAllLinesHigh)
{
    {
        Joyconnection j(kTestPortBase);
        j.abort();
        EXPECT_EQ(test_cable_writes(), (Bytes{0xFF}));
    }
    EXPECT_EQ(test_cable_writes(), (Bytes{0xFF, 0xFF}));
}

using JoyconnectionDeathTest = JoyconnectionTest;

// q during the sweep ends the program with status 254 and all lines high;
// other keys are swallowed without effect.
TEST_F(JoyconnectionDeathTest, QuitDuringSweepEndsWith254)
{
    EXPECT_EXIT(
        {
            test_cable_report_last_write_at_exit();
            test_console_feed_keys("xq");  // a silent C64: every pass fails
            Joyconnection j(kTestPortBase);
            j.init();
        },
        ::testing::ExitedWithCode(254), "last data ff");
}

// q during the sweep also removes the files the program had not finished
// (a backup's temporary files), as every other way out does.
TEST_F(JoyconnectionDeathTest, QuitDuringSweepRemovesUnfinishedFiles)
{
    char path[] = "/tmp/kit-unfinished-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EXIT(
        {
            cleanup_add(path);
            test_console_feed_keys("q");
            Joyconnection j(kTestPortBase);
            j.init();
        },
        ::testing::ExitedWithCode(254), "");
    EXPECT_NE(access(path, F_OK), 0) << path << " is still there";
    unlink(path);
}

// A C64 that answers the final 26 with its plain echo 0x15 never
// synchronises: the sweep goes on until q.
TEST_F(JoyconnectionDeathTest, PlainEchoOfTheFinal26NeverSynchronises)
{
    EXPECT_EXIT(
        {
            ScriptedPeer p;
            p.on_write = [](uint8_t v) {
                static bool quit_fed = false;
                test_cable_set_status(uint8_t(echo_of(v)));
                if (v == 26 && test_cable_writes().size() >= 3 * 33 && !quit_fed) {
                    quit_fed = true;
                    test_console_feed_keys("q");
                }
            };
            test_cable_script(p);
            test_cable_report_last_write_at_exit();
            Joyconnection j(kTestPortBase);
            j.init();
        },
        ::testing::ExitedWithCode(254), "last data ff");
}

// An extended key during the synchronisation is one unlisted key: Page Down
// (0, then scan code 81, the code of 'Q') is swallowed whole instead of its
// second half ending the program. The C64 here answers from the third pass.
TEST_F(JoyconnectionTest, ExtendedKeyDuringSweepIsNotQ)
{
    constexpr int kSilentWrites = 2 * 32;  // two failed passes write no 26
    auto writes = std::make_shared<int>(0);
    ScriptedPeer p;
    p.on_write = [writes](uint8_t v) {
        const int n = (*writes)++;
        if (n < kSilentWrites) return;
        const bool confirm = n - kSilentWrites == 32;
        test_cable_set_status(uint8_t(confirm ? 0xF8 : echo_of(v)));
    };
    test_cable_script(p);
    test_console_feed_extended(81);
    Joyconnection j(kTestPortBase);
    EXPECT_EQ(j.init(), 0);
    EXPECT_EQ(*writes, kSilentWrites + 33);
    EXPECT_EQ(test_console_keys_left(), 0);
}

}  // namespace
