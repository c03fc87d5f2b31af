// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "c64sim/faults.h"

namespace {

struct FaultListCase {
    const char* list;
    bool valid;
};

class FaultListTest : public ::testing::TestWithParam<FaultListCase> {};

TEST_P(FaultListTest, ParsesKnownFaultsAndRefusesOthers)
{
    FaultConfig config;
    std::string error;
    EXPECT_EQ(parse_faults(GetParam().list, config, error), GetParam().valid) << GetParam().list;
    EXPECT_EQ(error.empty(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Lists, FaultListTest,
                         ::testing::Values(FaultListCase{"", true}, FaultListCase{"line", true},
                                           FaultListCase{"line,checksum,reject,repeat,status-bits", true},
                                           FaultListCase{"write-error=5", true}, FaultListCase{"write-error=35:3", true},
                                           FaultListCase{"no-final,silent", true}, FaultListCase{"bogus", false},
                                           FaultListCase{"line,,checksum", true}, FaultListCase{"write-error=0", false},
                                           FaultListCase{"write-error=36", false}, FaultListCase{"write-error=x", false},
                                           FaultListCase{"write-error=5:0", false},
                                           FaultListCase{"write-error=5:", false},
                                           // A count past int would wrap to a negative or other count.
                                           FaultListCase{"write-error=5:4294967295", false}));

TEST(FaultDiceTest, WriteErrorsFailTheirTrackTheGivenNumberOfTimes)
{
    FaultConfig config;
    std::string error;
    ASSERT_TRUE(parse_faults("write-error=3:2,write-error=7", config, error));
    FaultDice dice;
    fault_dice_init(dice, config, 1);
    EXPECT_TRUE(fault_track_write_fails(&dice, 3));
    EXPECT_TRUE(fault_track_write_fails(&dice, 3));
    EXPECT_FALSE(fault_track_write_fails(&dice, 3));
    EXPECT_FALSE(fault_track_write_fails(&dice, 4));
    EXPECT_TRUE(fault_track_write_fails(&dice, 7));
    EXPECT_FALSE(fault_track_write_fails(&dice, 7));
}

// After a faulted attempt the next one is clean, so every block gets through,
// and the same seed gives the same faults.
TEST(FaultDiceTest, NoTwoFaultedAttemptsInARowAndRepeatableBySeed)
{
    FaultConfig config;
    std::string error;
    ASSERT_TRUE(parse_faults("line,checksum,reject,status-bits", config, error));
    FaultDice a, b;
    fault_dice_init(a, config, 42);
    fault_dice_init(b, config, 42);
    bool previous_faulted = false;
    int faults = 0;
    for (int i = 0; i < 2000; i++) {
        BlockFault fa = fault_for_block(&a, i % 2, 261);
        BlockFault fb = fault_for_block(&b, i % 2, 261);
        EXPECT_EQ(int(fa.kind), int(fb.kind));
        const bool faulted = fa.kind != BlockFaultKind::none;
        EXPECT_FALSE(previous_faulted && faulted) << "attempt " << i;
        EXPECT_TRUE(fa.kind != BlockFaultKind::reject || i % 2 == 0) << "only blocks from the PC are rejected";
        EXPECT_TRUE(fa.kind != BlockFaultKind::checksum || i % 2 == 1) << "only records sent get a bad sum";
        previous_faulted = faulted;
        faults += faulted;
    }
    EXPECT_GT(faults, 20);
}

// The odds of a block fault follow the fault rate: at 1 every attempt after
// a clean one is faulted, at 2 about a third of them (every faulted attempt
// is followed by a clean one), at the default of 20 about one in twenty.
TEST(FaultDiceTest, BlockFaultOddsFollowTheRate)
{
    struct RateCase {
        unsigned rate;
        int low, high;  // faulted attempts of 3000
    };
    const RateCase cases[] = {{1, 1500, 1500}, {2, 850, 1150}, {20, 90, 210}};
    for (const RateCase& c : cases) {
        FaultConfig config;
        std::string error;
        ASSERT_TRUE(parse_faults("line", config, error));
        config.block_fault_odds = c.rate;
        FaultDice dice;
        fault_dice_init(dice, config, 7);
        int faults = 0;
        for (int i = 0; i < 3000; i++) faults += fault_for_block(&dice, true, 261).kind != BlockFaultKind::none;
        EXPECT_GE(faults, c.low) << "rate " << c.rate;
        EXPECT_LE(faults, c.high) << "rate " << c.rate;
    }
    EXPECT_EQ(FaultConfig{}.block_fault_odds, 20u);
}

}  // namespace
