// SPDX-License-Identifier: GPL-3.0-or-later
// c64sim --companion as a program: it runs a .prg on the emulated C64 at the
// far end of a cable file, answers the PC's synchronisation through it, takes
// the RESTORE key on SIGUSR1, and ends its log with the emulated time.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>

#include "cable/cable.h"
#include "link/joyconnection.h"
#include "tests/support/c64sim_process.h"
#include "tests/support/echo_program.h"
#include "tests/support/far_end_thread.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"

namespace {

bool log_has(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

class CompanionModeTest : public ::testing::TestWithParam<bool> {};

TEST_P(CompanionModeTest, SweepEchoProgramSynchronisesWithThePc)
{
    TempDir dir;
    const std::vector<uint8_t> prg = sweep_echo_prg();
    write_file(dir.file("echo.prg"), std::string(prg.begin(), prg.end()));
    std::vector<std::string> args = {"--companion", dir.file("echo.prg"), "--cable", dir.file("cable"),
                                     "--log", dir.file("log")};
    if (GetParam()) args.push_back("--real-speed");
    C64simProcess sim(args);
    ASSERT_TRUE(sim.cable_ready());

    std::string error;
    CableRegisters* cable = cable_open(dir.file("cable"), error);
    ASSERT_NE(cable, nullptr) << error;
    EXPECT_STREQ(cable->far_end_kind, "emulated");
    test_cable_reset();
    test_console_reset();
    test_cable_wire(cable);
    {
        Joyconnection j(kTestPortBase);
        EXPECT_EQ(j.init(), 0);
    }
    test_cable_wire(nullptr);
    cable_unmap(cable);

    EXPECT_EQ(sim.wait_exit(), 0) << "the program returned into BASIC, which ends the run";
    const auto lines = read_log_lines(dir.file("log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(log_has(lines, "started at $080D")) << "the SYS address of the BASIC line";
    EXPECT_TRUE(log_has(lines, "program returned to BASIC"));
    EXPECT_EQ(lines.back().rfind("emulated time ", 0), 0u) << lines.back();
    EXPECT_FALSE(file_exists(dir.file("cable")));
}

INSTANTIATE_TEST_SUITE_P(Speeds, CompanionModeTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "RealSpeed" : "FullSpeed"); });

// SEI, $0318 -> handler, port B = $05 to show it is ready, then wait for
// the handler's mark and return.
constexpr uint8_t kReadyStatus = 0xA8;  // port B $05: status bits 3 and 5, and bit 7 (its line low)

std::vector<uint8_t> restore_waiter_prg()
{
    Asm6502 a(0xC000);
    a.op(op::kSei).op(op::kLdaImm, 0).op(op::kStaZp, 0xFB);
    a.op(op::kLdaImm, 0x40).op16(op::kStaAbs, 0x0318).op(op::kLdaImm, 0xC0).op16(op::kStaAbs, 0x0319);
    a.op(op::kLdaImm, 0x1F).op16(op::kStaAbs, 0xDC03).op(op::kLdaImm, 0x05).op16(op::kStaAbs, 0xDC01);
    a.label("wait").op(op::kLdaZp, 0xFB).branch(op::kBeq, "wait").op(op::kRts);
    std::vector<uint8_t> file = {0x00, 0xC0};
    std::vector<uint8_t> code = a.code();
    code.resize(0x40, op::kNop);
    code.insert(code.end(), {op::kIncZp, 0xFB, op::kRti});  // the handler at $C040
    file.insert(file.end(), code.begin(), code.end());
    return file;
}

TEST(CompanionModeProgramTest, Sigusr1IsTheRestoreKey)
{
    TempDir dir;
    const std::vector<uint8_t> prg = restore_waiter_prg();
    write_file(dir.file("restore.prg"), std::string(prg.begin(), prg.end()));
    C64simProcess sim({"--companion", dir.file("restore.prg"), "--cable", dir.file("cable"), "--log", dir.file("log")});
    ASSERT_TRUE(sim.cable_ready());
    std::string error;
    CableRegisters* cable = cable_open(dir.file("cable"), error);
    ASSERT_NE(cable, nullptr) << error;
    for (int i = 0; i < 5000 && cable->status.load() != kReadyStatus; i++) usleep(1000);
    EXPECT_EQ(cable->status.load(), kReadyStatus) << "the program set its NMI vector";
    cable_unmap(cable);
    kill(sim.pid, SIGUSR1);
    EXPECT_EQ(sim.wait_exit(), 0);
    const auto lines = read_log_lines(dir.file("log"));
    EXPECT_TRUE(log_has(lines, "nmi"));
    EXPECT_TRUE(log_has(lines, "program returned to BASIC"));
}

TEST(CompanionModeProgramTest, AMachineThatStopsEndsTheRunWithItsReason)
{
    TempDir dir;
    write_file(dir.file("load.prg"), std::string("\x00\xC0\x20\xD5\xFF\x60", 6));  // JSR LOAD
    ProgramResult r = run_program({kit_program("c64sim"), "--companion", dir.file("load.prg"), "--cable",
                                   dir.file("cable"), "--log", dir.file("log")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the C64 stopped: a call into the KERNAL at $FFD5"), std::string::npos) << r.err;
    EXPECT_TRUE(log_has(read_log_lines(dir.file("log")), "stopped: a call into the KERNAL at $FFD5"));
    EXPECT_FALSE(file_exists(dir.file("cable")));
}

}  // namespace
