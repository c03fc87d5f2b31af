// SPDX-License-Identifier: GPL-3.0-or-later
// The cable file: made for its own user only, and nothing else accepted as one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cable/cable.h"
#include "tests/support/run_program.h"

namespace {

std::atomic<int> cuts_noticed{0};
void count_cut() { cuts_noticed++; }

// A cable file cut short under both ends: to nothing (the next access
// would raise SIGBUS) or to a few bytes (the page stays, the registers do
// not). Neither end crashes; the wait that goes to sleep, or the access
// itself, finds the cut, each end's cable counts as cut from then on, and
// the program is told once per mapping.
TEST(CableCut, BothEndsFindACableCutShort)
{
    for (const off_t length : {off_t(0), off_t(10)}) {
        SCOPED_TRACE(length);
        TempDir dir;
        const std::string path = dir.file("cable");
        std::string error;
        CableRegisters* far = cable_create(path, "native", error);
        ASSERT_NE(far, nullptr) << error;
        CableRegisters* pc = cable_open(path, error);
        ASSERT_NE(pc, nullptr) << error;
        cuts_noticed = 0;
        cable_on_cut(count_cut);
        cable_pc_write(pc, 0x11);
        EXPECT_FALSE(cable_cut(pc));
        EXPECT_FALSE(cable_cut(far));

        ASSERT_EQ(truncate(path.c_str(), length), 0);
        for (int i = 0; i < 100000 && !cable_cut(pc); i++) cable_pc_read(pc);
        EXPECT_TRUE(cable_cut(pc));
        const uint32_t seen = cable_far_data(far);
        for (int i = 0; i < 100 && !cable_cut(far); i++) cable_far_wait(far, seen, 1);
        EXPECT_TRUE(cable_cut(far));
        cable_pc_write(pc, 0x12);  // the blank registers take it: no crash
        cable_far_write(far, 0x34);
        EXPECT_EQ(cuts_noticed.load(), 2);
        cable_on_cut(nullptr);
        cable_unmap(pc);
        cable_unmap(far);
    }
}

// The PC's reads of a register the far end has not written: a plain read
// answers at once however often it comes (its caller may go on without the
// far end, which then never writes), while a read inside a wait ends up
// asleep, and the far end's write wakes it with the new status.
TEST(CableReads, APlainReadAnswersAtOnceAndAWaitSleepsUntilTheFarEndWrites)
{
    CableRegisters cable;
    cable_init(&cable, "native");
    cable_far_write(&cable, 0x10);
    const unsigned slept_before = cable_pc_sleeps();
    for (int i = 0; i < 200; i++) ASSERT_EQ(cable_pc_read(&cable), 0x10);
    EXPECT_EQ(cable_pc_sleeps(), slept_before) << "a plain read slept";

    std::thread far([&cable] {
        while (cable.pc_sleepers.load() == 0) std::this_thread::yield();
        cable_far_write(&cable, 0x28);
    });
    uint8_t status = cable_pc_read(&cable);
    while (status == 0x10) status = cable_pc_poll(&cable);
    far.join();
    EXPECT_EQ(status, 0x28);
    EXPECT_GT(cable_pc_sleeps(), slept_before) << "the wait never slept";
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The PC's pause after a write ends once the far end is back at its wait
// with that write taken in, never before unless the real cable's
// millisecond has passed; with no far end it lasts that millisecond.
TEST(CablePause, EndsOnceTheFarEndHasTakenTheWriteInAndLastsAMillisecondWithoutOne)
{
    CableRegisters cable;
    cable_init(&cable, "native");
    cable_pc_write(&cable, 0x05);
    Clock::time_point start = Clock::now();
    cable_pc_pause(&cable);
    EXPECT_GE(ms_since(start), 1.0) << "no far end took the write in";

    for (int round = 0; round < 3; round++) {
        cable_pc_write(&cable, uint8_t(0x10 + round));
        std::atomic<bool> taken{false};
        std::thread far([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            taken = true;
            cable_far_wait(&cable, cable_far_data(&cable), 0);
        });
        start = Clock::now();
        cable_pc_pause(&cable);
        const double waited = ms_since(start);
        EXPECT_TRUE(taken || waited >= 1.0) << "the pause ended before the write was taken in";
        far.join();
    }

    // Taken in already: no wait (the least of a few, for a busy machine).
    double least = 1e9;
    for (int i = 0; i < 5; i++) {
        cable_pc_write(&cable, 0x07);
        cable_far_taken(&cable, cable_far_data(&cable));
        start = Clock::now();
        cable_pc_pause(&cable);
        least = std::min(least, ms_since(start));
    }
    EXPECT_LT(least, 0.5);
}

int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The far end's wait for the PC up to a moment of the wall clock (the
// emulated C64 ahead of it): it ends with the PC's write when that comes
// first, asleep or spinning, and at the moment otherwise; a moment already
// past ends it at once. Unlike the far end's plain wait it takes nothing in,
// so the PC's pause after its write is not cut short by it.
TEST(CableFarWaitUntil, EndsAtThePcsWriteOrAtItsMomentAndTakesNothingIn)
{
    CableRegisters cable;
    cable_init(&cable, "emulated");
    cable_pc_write(&cable, 0x05);
    const uint32_t seen = cable_far_data(&cable);
    const uint32_t taken_before = cable.far_taken.load();

    Clock::time_point start = Clock::now();
    EXPECT_EQ(cable_far_wait_until(&cable, seen, now_ns() - 1000), seen);
    EXPECT_LT(ms_since(start), 5.0) << "a moment already past";

    start = Clock::now();
    EXPECT_EQ(cable_far_wait_until(&cable, seen, now_ns() + 3000000), seen);
    EXPECT_GE(ms_since(start), 3.0) << "ended before its moment with no write";
    EXPECT_EQ(cable.far_taken.load(), taken_before) << "the wait took the PC's write in";

    // The PC writes at once, and once the far end has gone to sleep.
    for (bool after_sleep : {false, true}) {
        const uint32_t before = cable_far_data(&cable);
        std::thread pc([&] {
            if (after_sleep)
                while (cable.far_sleepers.load() == 0) std::this_thread::yield();
            cable_pc_write(&cable, 0x0A);
        });
        start = Clock::now();
        uint32_t got = before;
        while (got == before && ms_since(start) < 5000) got = cable_far_wait_until(&cable, before, now_ns() + 2000000000LL);
        pc.join();
        EXPECT_NE(got, before) << (after_sleep ? "after a sleep" : "spinning");
        EXPECT_EQ(data_lines(got), 0x0A);
        EXPECT_LT(ms_since(start), 1000.0) << "the PC's write did not end the wait";
    }
}

// The hold on a reading that must not be a glitch, against far ends of
// each kind: none at all where the lines never glitch; the real cable's
// millisecond where the far end keeps no time; and where it keeps its own
// time, until that has passed by more than the longest glitch however long
// the wall clock takes, a time that goes back (a sleep cut short) counting
// from the later one.
TEST(CableHold, LastsUntilTheFarEndsOwnTimeHasPassedTheLongestGlitch)
{
    CableRegisters cable;
    cable_init(&cable, "emulated");

    cable_far_flags(&cable, 0);
    Clock::time_point start = Clock::now();
    cable_pc_hold(&cable);
    EXPECT_GE(ms_since(start), 1.0) << "a far end without a time of its own";

    cable_far_flags(&cable, kCableFarGlitchFree);
    double least = 1e9;
    for (int i = 0; i < 5; i++) {
        start = Clock::now();
        cable_pc_hold(&cable);
        least = std::min(least, ms_since(start));
    }
    EXPECT_LT(least, 0.5) << "a far end that makes no glitches";

    struct Steps {
        uint32_t from;
        uint32_t short_of;  // the far end's time a while into the hold
    };
    const Steps cases[] = {
        {5000, 5000 + kCableHoldFarUs - 1},   // its time stands still a while, just short
        {9000, 8500},                         // it had slept to 9000, woke earlier
        {0xFFFFFF00u, 0xFFFFFF00u + 999},     // across the wrap
    };
    cable_far_flags(&cable, kCableFarKeepsTime);
    for (const Steps& c : cases) {
        SCOPED_TRACE(c.from);
        cable_far_clock(&cable, c.from);
        std::atomic<bool> passed{false};
        std::thread far([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cable_far_clock(&cable, c.short_of);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            passed = true;
            cable_far_clock(&cable, c.from + kCableHoldFarUs);
        });
        start = Clock::now();
        cable_pc_hold(&cable);
        const double waited = ms_since(start);
        far.join();
        EXPECT_TRUE(passed || waited >= kCableHoldLongestUs / 1000.0)
            << "the hold ended after " << waited << " ms, before the far end's time had passed";
    }
}

TEST(CableFileTest, CreatedForItsUserOnlyAndOpenedAgain)
{
    TempDir dir;
    const std::string path = dir.file("cable");
    std::string error;
    CableRegisters* made = cable_create(path, "native", error);
    ASSERT_NE(made, nullptr) << error;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(cable_create(path, "native", error), nullptr) << "an existing file is never taken over";

    CableRegisters* opened = cable_open(path, error);
    ASSERT_NE(opened, nullptr) << error;
    cable_pc_write(opened, 0x5A);
    EXPECT_EQ(data_lines(cable_far_data(made)), 0x5A & 0x1F);
    EXPECT_EQ(data_writes(cable_far_data(made)), 1u);
    cable_far_write(made, 0xF8);
    EXPECT_EQ(cable_pc_read(opened), 0xF8);
    EXPECT_STREQ(opened->far_end_kind, "native");
    cable_unmap(opened);
    cable_unmap(made);
}

struct RefusalCase {
    const char* name;
    std::string contents;
    mode_t mode;
    const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CableRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CableRefusalTest, RefusesWhatIsNotACable)
{
    TempDir dir;
    const std::string path = dir.file("cable");
    write_file(path, GetParam().contents);
    chmod(path.c_str(), GetParam().mode);
    std::string error;
    EXPECT_EQ(cable_open(path, error), nullptr);
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

std::string cable_bytes(bool right_signature)
{
    CableRegisters r;
    cable_init(&r, "native");
    if (!right_signature) r.magic[0] = 'X';
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

INSTANTIATE_TEST_SUITE_P(Files, CableRefusalTest,
                         ::testing::Values(RefusalCase{"Empty", "", 0600, "wrong size"},
                                           RefusalCase{"Text", "hello", 0600, "wrong size"},
                                           RefusalCase{"WrongSignature", cable_bytes(false), 0600, "signature"},
                                           RefusalCase{"WritableByOthers", cable_bytes(true), 0666, "others may write"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CableFileTest, RefusesDirectoriesAndMissingFiles)
{
    TempDir dir;
    std::string error;
    EXPECT_EQ(cable_open(dir.path(), error), nullptr);
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    EXPECT_EQ(cable_open(dir.file("nothing"), error), nullptr);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
