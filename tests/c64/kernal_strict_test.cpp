// SPDX-License-Identifier: GPL-3.0-or-later
// The served calls leave only what their documentation promises: the
// registers they do not list as affected, their results and the carry that
// reports an error. Everything else differs from seed to seed.
#include <gtest/gtest.h>

#include <set>

#include "c64/kernal.h"
#include "tests/support/machine_rig.h"

namespace {

constexpr uint16_t kCode = 0xC000;
constexpr uint16_t kOut = 0xC100;  // A, X, Y, P after the call
constexpr uint8_t kA = 0x11, kX = 0x22, kY = 0x33;

struct After {
    uint8_t a, x, y, p;
};

// Calls `call` with A, X, Y set (and N, V, Z, C in a known state) and keeps
// what the call left.
After call_once(uint16_t call, uint32_t seed, uint8_t a_in = kA)
{
    MachineOptions options;
    options.seed = seed;
    MachineRig rig(options);
    Asm6502 a(kCode);
    a.op(op::kClc).op(op::kLdaImm, a_in).op(op::kLdxImm, kX).op(op::kLdyImm, kY).op16(op::kJsr, call);
    a.op(op::kPhp).op16(op::kStaAbs, kOut).op16(op::kStxAbs, kOut + 1).op(op::kTya).op16(op::kStaAbs, kOut + 2);
    a.op(op::kPla).op16(op::kStaAbs, kOut + 3).op(op::kRts);
    rig.start(a, kCode);
    EXPECT_EQ(rig.run(), MachineState::returned) << rig.m.stop_message;
    const uint8_t* o = rig.m.ram + kOut;
    return After{o[0], o[1], o[2], o[3]};
}

TEST(StrictKernalTest, KeepsWhatEachCallPromisesAndDrawsTheRest)
{
    enum : uint8_t { A = 1, X = 2, Y = 4, C = 8 };
    struct Case {
        const char* name;
        uint16_t call;
        uint8_t a_in;
        uint8_t kept;      // registers (and the carry) that must come back as they went in
        int a_result;      // what A must hold afterwards, -1: nothing promised
        uint8_t drawn;     // registers and flags that must differ between seeds
    };
    const Case cases[] = {
        {"SETLFS", kSetlfs, kA, A | X | Y, -1, C},
        {"SETNAM", kSetnam, kA, A | X | Y, -1, C},
        {"READST", kReadst, kA, X | Y, 0, C},
        {"CLRCHN", kClrchn, kA, Y, -1, A | X | C},
        {"CHROUT to the screen", kChrout, 'A', X | Y, -1, A | C},
        {"GETIN, nothing typed", kGetin, kA, 0, 0, X | Y | C},
        {"CLALL", kClall, kA, Y, -1, A | X | C},
        // X = $22 names no open file: the error number stays in A, with the carry.
        {"CHKIN of a file not open", kChkin, kA, Y, kErrFileNotOpen, X},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<uint8_t> as, xs, carries;
        for (uint32_t seed = 1; seed <= 8; seed++) {
            const After r = call_once(c.call, seed, c.a_in);
            if (c.kept & A) {
                EXPECT_EQ(r.a, c.a_in);
            }
            if (c.kept & X) {
                EXPECT_EQ(r.x, kX);
            }
            if (c.kept & Y) {
                EXPECT_EQ(r.y, kY);
            }
            if (c.a_result >= 0) {
                EXPECT_EQ(r.a, c.a_result);
            }
            if (c.a_result == kErrFileNotOpen) {
                EXPECT_TRUE(r.p & kFlagC);
            }
            EXPECT_FALSE(r.p & kFlagD);
            as.insert(r.a), xs.insert(r.x), carries.insert(r.p & kFlagC);
        }
        if (c.drawn & A) {
            EXPECT_GT(as.size(), 1u);
        }
        if (c.drawn & X) {
            EXPECT_GT(xs.size(), 1u);
        }
        if (c.drawn & C) {
            EXPECT_GT(carries.size(), 1u);
        }
    }
}

TEST(StrictKernalTest, TheSameSeedLeavesTheSameValues)
{
    const After one = call_once(kClall, 7), two = call_once(kClall, 7);
    EXPECT_EQ(one.a, two.a);
    EXPECT_EQ(one.x, two.x);
    EXPECT_EQ(one.p, two.p);
}

// ST as the ROM leaves it: looking a file up for OPEN, CHKIN or CHKOUT clears
// it, whatever the device; OPEN of logical file 0 fails before the look-up.
TEST(StrictKernalTest, StatusByteIsClearedWhereTheRomClearsIt)
{
    struct Case {
        const char* name;
        bool open_keyboard_file;  // OPEN 1,0 first
        uint16_t call;
        uint8_t x;
        uint8_t status_after;
    };
    const Case cases[] = {
        {"CHKIN of the keyboard", true, kChkin, 1, 0x00},
        {"CHKOUT of a file not open", false, kChkout, 5, 0x00},
        {"OPEN of logical file 0", false, kOpen, 0, 0x40},
        {"CLRCHN", false, kClrchn, 0, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineRig rig;
        Asm6502 a(kCode);
        if (c.open_keyboard_file) {
            a.op(op::kLdaImm, 1).op(op::kLdxImm, 0).op(op::kLdyImm, 0xFF).op16(op::kJsr, kSetlfs);
            a.op(op::kLdaImm, 0).op16(op::kJsr, kSetnam).op16(op::kJsr, kOpen);
        } else {
            a.op(op::kLdaImm, 0).op(op::kLdxImm, 0).op(op::kLdyImm, 0xFF).op16(op::kJsr, kSetlfs);
        }
        a.op(op::kLdaImm, 0x40).op(op::kStaZp, uint8_t(kStatusByte));
        a.op(op::kLdxImm, c.x).op16(op::kJsr, c.call).op(op::kRts);
        rig.start(a, kCode);
        EXPECT_EQ(rig.run(), MachineState::returned) << rig.m.stop_message;
        EXPECT_EQ(rig.m.ram[kStatusByte], c.status_after);
    }
}

}  // namespace
