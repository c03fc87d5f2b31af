// SPDX-License-Identifier: GPL-3.0-or-later
// The short fault soak: two backups and two restores through vorlink in a
// terminal against c64sim at a high fault rate, write errors answered R, I
// and Q, one run with vorlink ended mid-operation and started again; every
// image byte for byte. Each of the four runs is a test of its own, so that
// they share the cores with the rest of the suite.
#include <gtest/gtest.h>

#include "tests/soak/fault_soak.h"
#include "tests/support/tmux_driver.h"

namespace {

struct SoakCase {
    const char* name;
    int run;       // its place in the plan: backup 0, restore 0, backup 1, restore 1
    int restarts;  // the plan's one restart falls on the first backup
};

class FaultSoak : public ::testing::TestWithParam<SoakCase> {};

TEST_P(FaultSoak, ShortSoakLeavesNoImageDiffering)
{
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    SoakPlan plan;
    plan.backups = 2;
    plan.restores = 2;
    plan.restarts = 1;
    // The restart lands early in the first backup (tracks 3 to 6): the
    // backup after it is the whole disk either way, and the run no longer
    // makes most of a backup only to end it.
    plan.restart_tracks = 4;
    plan.seed = 7;
    plan.only = GetParam().run;
    const SoakResult r = run_soak(plan);
    for (const std::string& p : r.problems) ADD_FAILURE() << p;
    EXPECT_EQ(r.runs, 1);
    EXPECT_EQ(r.restarts, GetParam().restarts);
    EXPECT_GT(r.faults, 0);
    EXPECT_EQ(r.differing, 0);
    EXPECT_EQ(r.failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultSoak,
                         ::testing::Values(SoakCase{"RestartedBackup", 0, 1}, SoakCase{"Restore", 1, 0},
                                           SoakCase{"Backup", 2, 0}, SoakCase{"SecondRestore", 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
