// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink64.prg on the emulated C64 (c64sim --companion) and its 1541, with
// the PC's end of the link in this process: a restore whose disk ID the
// DOS cannot take in N: gets the DOS's 30 as track 1's write status, and the
// disk is left unformatted and as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cable/cable.h"
#include "image/d64_builder.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/c64sim_process.h"
#include "tests/support/far_end_thread.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"

namespace {

constexpr uint8_t kSyntaxError = 30;

bool has_line(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// The log's lines once one holds `text`, or as they are after 10 s.
std::vector<std::string> log_once_it_has(const std::string& path, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::vector<std::string> lines = read_log_lines(path);
        if (has_line(lines, text) || std::chrono::steady_clock::now() >= deadline) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class Vorlink64RefusedId : public ::testing::TestWithParam<const char*> {};

TEST_P(Vorlink64RefusedId, AnswersTrackOneWith30AndFormatsNothing)
{
    const std::string id = GetParam();
    TempDir dir;
    const std::vector<uint8_t> old_disk = D64Builder("OLD DISK", "OD").image();
    const std::string disk(old_disk.begin(), old_disk.end());
    write_file(dir.file("disk.d64"), disk);
    C64simProcess sim({"--companion", kit_program("vorlink64.prg"), "--cable", dir.file("cable"), "--disk",
                   dir.file("disk.d64"), "--log", dir.file("log")});
    ASSERT_TRUE(sim.cable_ready());
    std::string error;
    CableRegisters* cable = cable_open(dir.file("cable"), error);
    ASSERT_NE(cable, nullptr) << error;
    test_cable_reset();
    test_console_reset();
    test_cable_wire(cable);
    uint8_t status = 0xEE, after_quit = 0xEE;
    {
        Joyconnection j(kTestPortBase);
        ASSERT_EQ(j.init(), 0);
        uint8_t bytes[] = {'M', uint8_t(id[0]), uint8_t(id[1]), 0x00};
        for (uint8_t& b : bytes) ASSERT_EQ(j.putblock(&b, 1), 0);
        for (int s = 0; s < calcsectors(1); s++) {
            uint8_t record[kRecordSize] = {1, uint8_t(s), '+', 7};
            ASSERT_EQ(j.putblock(record, kRecordSize), 0);
        }
        ASSERT_EQ(j.getblock(&status, 1), 0);
        uint8_t quit = 'Q';
        ASSERT_EQ(j.putblock(&quit, 1), 0);
        ASSERT_EQ(j.getblock(&after_quit, 1), 0);
    }
    test_cable_wire(nullptr);
    cable_unmap(cable);
    EXPECT_EQ(status, kSyntaxError);
    EXPECT_EQ(after_quit, 0);
    // The C64 prints its last line after it has answered the quit.
    const std::vector<std::string> log = log_once_it_has(dir.file("log"), "screen: RESTORE ENDED BY THE PC");
    EXPECT_TRUE(has_line(log, "screen: DRIVE: 30,SYNTAX ERROR"));
    EXPECT_TRUE(has_line(log, "screen: RESTORE ENDED BY THE PC"));
    EXPECT_FALSE(has_line(log, "drive: format"));
    EXPECT_FALSE(has_line(log, "drive: write track"));
    EXPECT_TRUE(read_file(dir.file("disk.d64")) == disk);
}

INSTANTIATE_TEST_SUITE_P(Ids, Vorlink64RefusedId, ::testing::Values("*A", "A?", "B="),
                         [](const auto& info) { return "Id" + std::to_string(info.index); });

}  // namespace
