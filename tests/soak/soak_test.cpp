// The short fault soak: two backups and two restores through vorlink in a
// terminal against c64sim at a high fault rate, write errors answered R, I
// and Q, one run with vorlink ended mid-operation and started again; every
// image byte for byte.
#include <gtest/gtest.h>

#include "tests/soak/fault_soak.h"
#include "tests/support/tmux_driver.h"

TEST(FaultSoak, ShortSoakLeavesNoImageDiffering)
{
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    SoakPlan plan;
    plan.backups = 2;
    plan.restores = 2;
    plan.restarts = 1;
    plan.seed = 7;
    const SoakResult r = run_soak(plan);
    for (const std::string& p : r.problems) ADD_FAILURE() << p;
    EXPECT_EQ(r.runs, 4);
    EXPECT_EQ(r.restarts, 1);
    EXPECT_GT(r.faults, 0);
    EXPECT_EQ(r.differing, 0);
    EXPECT_EQ(r.failed, 0);
}
