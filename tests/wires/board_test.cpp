// SPDX-License-Identifier: GPL-3.0-or-later
// The board's clock and scheduler: every clock on the board is a whole
// number of ticks, a machine that touches a line first brings the others up
// to its moment, and a machine whose next moment has come is run then.
#include <gtest/gtest.h>

#include <vector>

#include "wires/board.h"

namespace {

TEST(BoardTest, EveryClockIsAWholeNumberOfTicks)
{
    struct Case {
        const char* name;
        uint64_t c64_hz;
        uint64_t ticks_per_second;
        uint64_t c64_ticks, drive_ticks;
    } cases[] = {
        {"PAL", 985248, 30789000000ull, 31250, 30789},
        {"NTSC", 1022727, 1022727000000ull, 1000000, 1022727},
    };
    for (const Case& c : cases) {
        Board b;
        const uint64_t clocks[] = {c.c64_hz, 1000000};
        board_init(b, clocks, 2);
        EXPECT_EQ(b.ticks_per_second, c.ticks_per_second) << c.name;
        uint64_t c64 = 0, drive = 0;
        const int lead = board_add(b, c.c64_hz, &c64, nullptr, nullptr);
        const int follower = board_add(b, 1000000, &drive, nullptr, nullptr);
        EXPECT_EQ(board_moment(b, lead, 1), c.c64_ticks) << c.name;
        EXPECT_EQ(board_moment(b, follower, 1), c.drive_ticks) << c.name;
        // A second of either clock is the same moment, exactly; a day later too.
        EXPECT_EQ(board_moment(b, lead, c.c64_hz), board_moment(b, follower, 1000000)) << c.name;
        EXPECT_EQ(board_moment(b, lead, 86400 * c.c64_hz), board_moment(b, follower, 86400ull * 1000000)) << c.name;
        EXPECT_EQ(board_cycle_at(b, lead, c.c64_ticks * 7), 7u) << c.name;
        EXPECT_EQ(board_cycle_at(b, lead, c.c64_ticks * 7 + 1), 8u) << c.name << ": the first cycle at or after";
        EXPECT_EQ(board_ticks_of_us(b, 3), 3 * c.ticks_per_second / 1000000) << c.name;
        EXPECT_EQ(board_ticks_of_us(b, 4000000000ull), 4000ull * c.ticks_per_second) << c.name << ": no overflow";
    }
}

TEST(BoardTest, AClockThatDoesNotDivideTheTicksOrAFullBoardIsRefused)
{
    Board b;
    const uint64_t clocks[] = {985248, 1000000};
    board_init(b, clocks, 2);
    uint64_t cycles = 0;
    EXPECT_EQ(board_add(b, 1022727, &cycles, nullptr, nullptr), -1);
    EXPECT_EQ(board_add(b, 0, &cycles, nullptr, nullptr), -1);
    for (int i = 0; i < kBoardMachines; i++) EXPECT_EQ(board_add(b, 1000000, &cycles, nullptr, nullptr), i);
    EXPECT_EQ(board_add(b, 1000000, &cycles, nullptr, nullptr), -1);
}

// A follower on the board: keeps a 1 MHz cycle count, has a timer that ends
// every `period` cycles and pulls DATA while the count of ended timers is
// odd; records the moments it was run to and the level of ATN it saw then.
struct Follower {
    Board* board = nullptr;
    int place = -1;
    uint64_t cycles = 0;
    uint64_t period = 0;  // 0: no timer
    uint64_t ended = 0;
    bool sync_while_running = false;
    std::vector<uint64_t> runs;
    std::vector<bool> atn_seen;
};

uint64_t follower_run_to(void* context, uint64_t moment)
{
    Follower& f = *static_cast<Follower*>(context);
    f.runs.push_back(moment);
    const uint64_t target = moment / f.board->machines[f.place].ticks_per_cycle;  // the cycles begun by then
    while (f.period && (f.ended + 1) * f.period <= target) {
        f.ended++;
        f.cycles = f.ended * f.period;
        if (f.sync_while_running) board_sync(*f.board, f.place, board_moment(*f.board, f.place, f.cycles));
        serial_bus_pull(f.board->serial, 1, (f.ended & 1) ? kSerialData : 0);
    }
    if (target > f.cycles) f.cycles = target;
    f.atn_seen.push_back((serial_bus_levels(f.board->serial) & kSerialAtn) != 0);
    return f.period ? board_moment(*f.board, f.place, (f.ended + 1) * f.period) : kBoardNever;
}

struct TwoMachines {
    Board board;
    uint64_t lead_cycles = 0;
    int lead = -1;
    Follower follower;
    explicit TwoMachines(uint64_t period)
    {
        const uint64_t clocks[] = {985248, 1000000};
        board_init(board, clocks, 2);
        lead = board_add(board, 985248, &lead_cycles, nullptr, nullptr);
        follower.board = &board;
        follower.period = period;
        follower.place = board_add(board, 1000000, &follower.cycles, follower_run_to, &follower);
    }
    // The lead reads the lines at its present cycle.
    uint8_t read()
    {
        board_sync(board, lead, board_moment(board, lead, lead_cycles));
        return serial_bus_levels(board.serial);
    }
    void pull(uint8_t lines)
    {
        board_sync(board, lead, board_moment(board, lead, lead_cycles));
        serial_bus_pull(board.serial, kSerialPartyC64, lines);
        board_sync(board, lead, board_moment(board, lead, lead_cycles));
    }
};

TEST(BoardTest, ALineAccessFirstBringsTheOtherMachineUpToItsMoment)
{
    TwoMachines t(100);  // DATA pulled from 100 µs, released at 200 µs, ...
    t.lead_cycles = 98;  // 99.5 µs
    EXPECT_TRUE(t.read() & kSerialData);
    t.lead_cycles = 99;  // 100.48 µs
    EXPECT_FALSE(t.read() & kSerialData) << "the follower's timer ended before this moment";
    EXPECT_EQ(t.follower.cycles, 100u) << "the follower has run the cycles begun by the moment";
    t.lead_cycles = 197;  // 199.95 µs
    EXPECT_FALSE(t.read() & kSerialData);
    t.lead_cycles = 198;  // 200.96 µs
    EXPECT_TRUE(t.read() & kSerialData);
}

TEST(BoardTest, AChangeOfALineIsSeenAtItsMomentByTheOtherMachine)
{
    TwoMachines t(0);
    t.lead_cycles = 500;
    t.pull(kSerialAtn);
    ASSERT_GE(t.follower.runs.size(), 2u);
    EXPECT_TRUE(t.follower.atn_seen[t.follower.atn_seen.size() - 2]) << "up to the moment: ATN still high";
    EXPECT_FALSE(t.follower.atn_seen.back()) << "after the change, at the same moment: ATN low";
    EXPECT_EQ(t.follower.runs.back(), board_moment(t.board, t.lead, 500));
}

TEST(BoardTest, AMachineWhoseMomentHasComeRunsWithoutAnyAccess)
{
    TwoMachines t(100);
    board_run_due(t.board, 0);  // the follower's first look at the lines
    const size_t runs = t.follower.runs.size();
    board_run_due(t.board, board_moment(t.board, t.follower.place, 99));
    EXPECT_EQ(t.follower.runs.size(), runs) << "nothing due before its timer";
    board_run_due(t.board, board_moment(t.board, t.follower.place, 150));
    EXPECT_EQ(t.follower.runs.size(), runs + 1);
    EXPECT_EQ(t.follower.ended, 1u);
    EXPECT_EQ(t.board.next, board_moment(t.board, t.follower.place, 200)) << "its next moment, as it said";
}

TEST(BoardTest, AMachineThatSyncsWhileRunningDoesNotRunItselfOrTheLeadAgain)
{
    TwoMachines t(10);
    t.follower.sync_while_running = true;
    t.lead_cycles = 1000;
    const size_t before = t.follower.runs.size();
    t.read();
    EXPECT_EQ(t.follower.runs.size(), before + 1) << "its own syncs did not run it again";
    EXPECT_EQ(t.lead_cycles, 1000u) << "the lead is the host's to run";
    EXPECT_EQ(t.follower.ended, 101u);
}

}  // namespace
