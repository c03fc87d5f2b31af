// SPDX-License-Identifier: GPL-3.0-or-later
// The PC end of the cable against the simulated C64's wire logic on a
// thread: blocks both ways, with every kind of line fault recovered.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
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

INSTANTIATE_TEST_SUITE_P(Faults, FarEndLinkTest, ::testing::Values("", "line", "checksum", "reject", "status-bits"),
                         [](const auto& info) {
                             std::string name = *info.param ? info.param : "none";
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
