// SPDX-License-Identifier: GPL-3.0-or-later
// The PC end of the cable against the simulated C64's wire logic on a
// thread: blocks both ways, with every kind of line fault recovered.
#include <gtest/gtest.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "c64sim/wire.h"
#include "cable/cable.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/far_end_thread.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"

namespace {

constexpr int kRounds = 60;

// The far end: receives a record, sends it back with every data byte plus 1.
void echo_server(CableRegisters* cable, FaultDice* dice, SimLog* log, const std::atomic<bool>& stop)
{
    Wire w;
    wire_attach(w, cable, &stop);
    w.dice = dice;
    w.log = log;
    if (wire_sync(w, true) != WireResult::ok) return;
    uint8_t record[kRecordSize];
    for (;;) {
        if (wire_receive_block(w, record, kRecordSize) != WireResult::ok) return;
        for (int i = kRecordData; i < kRecordData + kSectorBytes; i++) record[i]++;
        if (wire_send_block(w, record, kRecordSize) != WireResult::ok) return;
    }
}

bool log_has(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

class FarEndLinkTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
        cable_init(&registers, "native");
        test_cable_wire(&registers);
    }
    void TearDown() override { test_cable_wire(nullptr); }
    CableRegisters registers;
};

TEST_P(FarEndLinkTest, BlocksBothWaysSurviveFaults)
{
    const std::string faults = GetParam();
    TempDir dir;
    const std::string log_path = dir.file("log");
    FaultConfig config;
    std::string error;
    ASSERT_TRUE(parse_faults(faults, config, error)) << error;
    FaultDice dice;
    fault_dice_init(dice, config, 7);
    SimLog log;
    ASSERT_TRUE(sim_log_open(log, log_path, error));
    std::atomic<bool> stop{false};
    std::thread far_end(echo_server, &registers, &dice, &log, std::cref(stop));

    Joyconnection j(kTestPortBase);
    j.init();
    for (int round = 0; round < kRounds; round++) {
        unsigned char record[kRecordSize];
        for (int i = 0; i < kRecordSize; i++) record[i] = (unsigned char)(round * 7 + i);
        j.putblock(record, kRecordSize);
        unsigned char back[kRecordSize];
        j.getblock(back, kRecordSize);
        for (int i = 0; i < kRecordSize; i++) {
            const unsigned char expected = (unsigned char)(record[i] + (i >= kRecordData && i < kRecordData + 256));
            ASSERT_EQ(back[i], expected) << "round " << round << " byte " << i;
        }
    }
    stop.store(true);
    far_end.join();
    sim_log_close(log);

    const auto lines = read_log_lines(log_path);
    if (faults.empty()) {
        EXPECT_FALSE(log_has(lines, "rejected")) << "a clean line never rejects a block";
    } else {
        EXPECT_TRUE(log_has(lines, "fault " + faults)) << "the fault was never injected";
        EXPECT_TRUE(log_has(lines, "rejected") || std::count(lines.begin(), lines.end(), "sync") > 1);
    }
}

// The far end between operations, as the companion keeps it: each command
// received is noted, and the next one awaited.
void command_server(CableRegisters* cable, std::vector<uint8_t>* commands, std::mutex* lock,
                    const std::atomic<bool>& stop)
{
    Wire w;
    wire_attach(w, cable, &stop);
    if (wire_sync(w, true) != WireResult::ok) return;
    for (;;) {
        uint8_t command = 0;
        if (!wire_take_command(w, command)) {
            wire_end_operation(w);
            const WireResult r = wire_receive_block(w, &command, 1);
            if (r == WireResult::stopped) return;
            if (r != WireResult::ok) continue;
        }
        std::lock_guard<std::mutex> hold(*lock);
        commands->push_back(command);
    }
}

// Waits until the far end has noted `count` commands, for 5 s at most.
bool commands_noted(const std::vector<uint8_t>& commands, std::mutex& lock, size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (commands.size() >= count) return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// An operation of one block ends with the PC's echo of the reply's last
// nibble, and its connection's 0xFF follows within a millisecond. A far end
// that was off its core meanwhile sees only the 0xFF, whose five lines are
// those of the PC's echo before, or, away longer, the next command's first
// nibble too; the write count tells it that the echo came. The next command,
// the same byte again, must then be taken as a command of its own, not as
// the last one sent again.
TEST_F(FarEndLinkTest, OperationWhoseLastEchoTheFarEndDidNotSeeStillEnds)
{
    struct Case {
        const char* what;
        bool far_end_looks_before_the_next_command;
    };
    for (const Case c : {Case{"the 0xFF seen alone", true}, Case{"the next command begun as well", false}}) {
        SCOPED_TRACE(c.what);
        cable_init(&registers, "native");
        std::vector<uint8_t> commands;
        std::mutex lock;
        std::atomic<bool> stop{false};
        std::thread far_end(command_server, &registers, &commands, &lock, std::cref(stop));
        Joyconnection j(kTestPortBase);
        j.init();

        // The first 0x0F after the synchronisation is the PC's echo of the
        // reply's low nibble: it reaches the far end only merged with the
        // write after it (the 0xFF), or with the two after it.
        bool armed = true;
        int unseen = 0;
        const int merged = c.far_end_looks_before_the_next_command ? 1 : 2;
        test_cable_tap([&](CableRegisters* cable, uint8_t written) {
            if (armed && written == 0x0F) armed = false;
            else if (unseen == 0) {
                cable_pc_write(cable, written);
                return;
            }
            if (++unseen <= merged) return;
            unseen = 0;
            // The writes in one store, then the wake-up the far end sleeps for.
            cable->data.store(((cable->data.load() + (uint32_t(merged) + 1) * 0x100) & ~0xFFu) | written);
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&cable->data), FUTEX_WAKE, INT32_MAX, nullptr, nullptr,
                    0);
            if (c.far_end_looks_before_the_next_command) commands_noted(commands, lock, 1);
        });
        for (int operation = 0; operation < 2; operation++) {
            Joyconnection copy = j;
            unsigned char toggle = 'T';
            EXPECT_EQ(copy.putblock(&toggle, 1), 0);
        }
        commands_noted(commands, lock, 2);
        test_cable_tap({});
        stop.store(true);
        far_end.join();
        EXPECT_EQ(commands, (std::vector<uint8_t>{'T', 'T'}));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FarEndLinkTest, ::testing::Values("", "line", "checksum", "reject", "status-bits"),
                         [](const auto& info) {
                             std::string name = *info.param ? info.param : "none";
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
