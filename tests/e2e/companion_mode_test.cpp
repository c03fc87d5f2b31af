// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink in a real terminal against c64sim --companion: a program on the
// emulated C64 that answers the sweep brings vorlink to its menu, at full
// speed and at the real speed.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/echo_program.h"

namespace {

class CompanionModeEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(CompanionModeEndToEnd, SweepEchoOnTheEmulatedC64BringsVorlinkToItsMenu)
{
    C64SimSetup setup;
    setup.companion_prg = sweep_echo_prg();
    if (GetParam()) setup.c64sim_args.push_back("--real-speed");
    VorlinkSession vorlink(setup);
    ASSERT_TRUE(vorlink.ready()) << vorlink.problem();
    EXPECT_TRUE(vorlink.wait_for_log("program returned to BASIC"));

    vorlink.terminal().send_text("Q");
    ASSERT_TRUE(vorlink.terminal().wait_for_exit(10000)) << vorlink.terminal().screen();
    EXPECT_EQ(vorlink.terminal().exit_status(), 0);
    EXPECT_TRUE(vorlink.stop_c64sim());
    const auto log = vorlink.log_lines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("emulated time ", 0), 0u) << log.back();
}

INSTANTIATE_TEST_SUITE_P(Speeds, CompanionModeEndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "RealSpeed" : "FullSpeed"); });

}  // namespace
