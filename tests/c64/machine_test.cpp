// SPDX-License-Identifier: GPL-3.0-or-later
// The machine around the 6502 as a program on it meets it: the keyboard
// interrupt the KERNAL leaves on, the RESTORE key, the banking of the
// KERNAL's ROM, the screen and the keyboard buffer, and the ways a run ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "c64/timing.h"
#include "cable/cable.h"
#include "tests/support/machine_rig.h"

namespace {

constexpr uint16_t kCode = 0xC000;

// LDA #$FF / STA $DC00, then forever: LDA $DC00 / STA $FB.
Asm6502 port_a_watcher()
{
    Asm6502 a(kCode);
    a.op(op::kLdaImm, 0xFF).op16(op::kStaAbs, 0xDC00);
    a.label("loop").op16(op::kLdaAbs, 0xDC00).op(op::kStaZp, 0xFB).op16(op::kJmp, "loop");
    return a;
}

TEST(MachineTest, KeyboardInterruptFiresSixtyTimesASecondAndScansThroughPortA)
{
    MachineRig rig;
    Asm6502 program = port_a_watcher();
    rig.start(program, kCode);
    const uint16_t loop = program.address_of("loop");

    // Into the first interrupt and back out of it.
    while (rig.m.cpu.pc != kIrqEntry) ASSERT_TRUE(machine_step(rig.m));
    EXPECT_EQ(rig.m.ram[0xFB], 0xFF) << "before the interrupt port A reads what the program wrote";
    const uint64_t entered = rig.m.cpu.cycles;
    while (rig.m.cpu.pc < kCode || rig.m.cpu.pc > loop + 8) ASSERT_TRUE(machine_step(rig.m));
    const uint64_t handler = rig.m.cpu.cycles - entered;
    EXPECT_GE(handler, 300u) << "the handler takes about as long as the KERNAL's";
    EXPECT_LE(handler, 600u);
    EXPECT_EQ(rig.m.cia1.a.latch, 0x7F) << "the scan leaves column 7 selected on port A";
    ASSERT_TRUE(machine_run_cycles(rig.m, 100));
    EXPECT_EQ(rig.m.ram[0xFB], 0x7F) << "so the program now reads $7F from port A";

    const uint8_t jiffies_before = rig.m.ram[kJiffyClock + 2];
    ASSERT_TRUE(machine_run_cycles(rig.m, kPalCpuHz));
    const int per_second = uint8_t(rig.m.ram[kJiffyClock + 2] - jiffies_before);
    EXPECT_GE(per_second, 59);
    EXPECT_LE(per_second, 61);
}

TEST(MachineTest, AProgramsOwnInterruptHandlerGoesOnThroughTheKernalsTails)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;  // after INC $FB
        int jiffies;                // the KERNAL's clock after a second
    } cases[] = {
        {"on to the whole handler at $EA31", {op::kJmp, 0x31, 0xEA}, 60},
        {"acknowledged itself, then only the registers back at $EA81", {op::kLdaAbs, 0x0D, 0xDC, op::kJmp, 0x81, 0xEA}, 0},
    };
    for (const Case& c : cases) {
        MachineRig rig;
        Asm6502 a(kCode);
        a.op(op::kSei).op(op::kLdaImm, uint8_t(kCode + 0x40)).op16(op::kStaAbs, kIrqVector);
        a.op(op::kLdaImm, uint8_t((kCode + 0x40) >> 8)).op16(op::kStaAbs, kIrqVector + 1).op(op::kCli);
        a.label("loop").op(op::kInx).op16(op::kJmp, "loop");
        std::vector<uint8_t> code = a.code();
        code.resize(0x40, op::kNop);
        code.insert(code.end(), {op::kIncZp, 0xFB});
        code.insert(code.end(), c.tail.begin(), c.tail.end());
        machine_load(rig.m, kCode, code);
        machine_sys(rig.m, kCode);
        ASSERT_TRUE(machine_run_cycles(rig.m, kPalCpuHz)) << c.name << ": " << rig.m.stop_message;
        EXPECT_NEAR(rig.m.ram[0xFB], 60, 1) << c.name;
        EXPECT_NEAR(rig.m.ram[kJiffyClock + 2], c.jiffies, 1) << c.name;
    }
}

TEST(MachineTest, RestoreDoesNothingUntilTheProgramPointsTheNmiVectorElsewhere)
{
    MachineRig rig;
    Asm6502 a(kCode);
    a.op(op::kSei).op(op::kLdaImm, 0x11).op(op::kLdxImm, 0x22).op(op::kLdyImm, 0x33);
    a.label("loop").op16(op::kJmp, "loop");
    a.label("handler").op(op::kIncZp, 0xFC).op(op::kRti);
    rig.start(a, kCode);
    ASSERT_TRUE(machine_run_cycles(rig.m, 100));

    machine_nmi(rig.m);
    ASSERT_TRUE(machine_run_cycles(rig.m, 1000));
    EXPECT_EQ(rig.m.cpu.pc, a.address_of("loop")) << "the default handler just returns";
    EXPECT_EQ(rig.m.cpu.a, 0x11);
    EXPECT_EQ(rig.m.cpu.x, 0x22);
    EXPECT_EQ(rig.m.cpu.y, 0x33);
    EXPECT_TRUE(rig.m.cpu.p & kFlagI) << "RTI brings back the flags of the interrupted program";

    rig.m.ram[kNmiVector] = uint8_t(a.address_of("handler"));
    rig.m.ram[kNmiVector + 1] = uint8_t(a.address_of("handler") >> 8);
    machine_nmi(rig.m);
    ASSERT_TRUE(machine_run_cycles(rig.m, 1000));
    EXPECT_EQ(rig.m.ram[0xFC], 1) << "the program's own handler ran once";
    EXPECT_EQ(rig.m.cpu.pc, a.address_of("loop"));
}

TEST(MachineTest, WithTheKernalBankedOutItsAddressesArePlainRam)
{
    MachineRig rig;
    Asm6502 a(kCode);
    a.op(op::kSei).op(op::kLdaImm, 0x35).op(op::kStaZp, 0x01);  // KERNAL and BASIC out, I/O in
    a.op(op::kLdaImm, 0x60).op16(op::kStaAbs, 0xFFD2);          // an RTS where CHROUT was
    a.op16(op::kJsr, 0xFFD2);
    a.op16(op::kLdaAbs, 0xFFD2).op(op::kStaZp, 0xFB);
    a.op(op::kLdaImm, 0x37).op(op::kStaZp, 0x01);
    a.op16(op::kLdaAbs, 0xFFFE).op(op::kStaZp, 0xFC);           // the ROM's IRQ vector again
    a.op(op::kRts);
    rig.start(a, kCode);
    EXPECT_EQ(rig.run(), MachineState::returned) << rig.m.stop_message;
    EXPECT_EQ(rig.m.ram[0xFB], 0x60);
    EXPECT_EQ(rig.m.ram[0xFC], uint8_t(kIrqEntry));
    EXPECT_TRUE(rig.log_has("program returned to BASIC"));
}

TEST(MachineTest, ARunEndsWithAMessageWhereTheMachineCannotGoOn)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        const char* message;
    } cases[] = {
        {"LOAD is not served", {op::kJsr, 0xD5, 0xFF}, "a call into the KERNAL at $FFD5"},
        {"a KERNAL routine off the jump table", {op::kJsr, 0x00, 0xE0}, "KERNAL at $E000"},
        {"BRK through the default vector", {op::kNop, op::kBrk, 0x00}, "BRK at $C002"},
        {"an undocumented opcode", {op::kNop, 0x02}, "opcode $02 at $C002"},
        {"a jump into BASIC's ROM", {op::kJmp, 0x00, 0xA0}, "BASIC's ROM at $A000"},
        {"a line from a keyboard nobody types on", {op::kJsr, 0xCF, 0xFF}, "no RETURN was typed"},
    };
    for (const Case& c : cases) {
        MachineRig rig;
        Asm6502 a(kCode);
        a.op(op::kSei).bytes(c.code).op(op::kRts);
        rig.start(a, kCode);
        EXPECT_EQ(rig.run(), MachineState::stopped) << c.name;
        EXPECT_NE(rig.m.stop_message.find(c.message), std::string::npos) << c.name << ": " << rig.m.stop_message;
        EXPECT_TRUE(rig.log_has("stopped: " + rig.m.stop_message)) << c.name;
    }
}

TEST(MachineTest, ScreenOutputGoesToTheLog)
{
    MachineRig rig;
    Asm6502 a(kCode);
    a.op(op::kLdxImm, 0);
    a.label("next").op16(op::kLdaAbsX, "text").op(op::kBeq, 0x06).op16(op::kJsr, kChrout).op(op::kInx);
    a.branch(op::kBne, "next");
    a.op(op::kRts);
    a.label("text").text("HELLO, C64").bytes({0x0D, 0x93, 0xC1, 0xC2, 0x0D, 0x00});
    rig.start(a, kCode);
    EXPECT_EQ(rig.run(), MachineState::returned) << rig.m.stop_message;
    const auto lines = rig.log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "screen: HELLO, C64"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "screen: AB"), lines.end()) << "shifted letters, no clear-screen code";
}

TEST(MachineTest, TypedKeysReachGetinThroughTheKeyboardBuffer)
{
    // More keys than the buffer holds: the rest come in as the interrupt scans.
    const std::string keys = "hello world\\n";
    MachineRig rig;
    kernal_type(rig.m, keys);
    Asm6502 a(kCode);
    // GETIN promises A only: the count lives in zero page, and the key is
    // tested with CMP, not with the flags the call left.
    a.op(op::kLdaImm, 0).op(op::kStaZp, 0xFB);
    a.label("wait").op16(op::kJsr, kGetin).op(op::kCmpImm, 0).branch(op::kBeq, "wait");
    a.op(op::kLdyZp, 0xFB).op16(op::kStaAbsY, 0x0400).op(op::kIncZp, 0xFB);
    a.op(op::kCmpImm, 0x0D).branch(op::kBne, "wait");
    a.op(op::kRts);
    rig.start(a, kCode);
    EXPECT_EQ(rig.run(), MachineState::returned) << rig.m.stop_message;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rig.m.ram + 0x0400), 12), "HELLO WORLD\r");
}

// SETLFS lfn,device,sa with no name, then OPEN.
void open_file(Asm6502& a, uint8_t lfn, uint8_t device, uint8_t sa)
{
    a.op(op::kLdaImm, lfn).op(op::kLdxImm, device).op(op::kLdyImm, sa).op16(op::kJsr, kSetlfs);
    a.op(op::kLdaImm, 0).op16(op::kJsr, kSetnam).op16(op::kJsr, kOpen);
}

TEST(MachineTest, KernalCallsReportErrorsWithCarryAndANumber)
{
    struct Case {
        const char* name;
        void (*before)(Asm6502&);  // sets up, then the last call is the one checked
        uint8_t error;             // 0: carry clear
    } cases[] = {
        {"CHKIN of a file not open", [](Asm6502& a) { a.op(op::kLdxImm, 5).op16(op::kJsr, kChkin); }, kErrFileNotOpen},
        {"OPEN of a file already open", [](Asm6502& a) { open_file(a, 5, 3, 0), open_file(a, 5, 3, 0); }, kErrFileOpen},
        {"CHKOUT to the keyboard", [](Asm6502& a) { open_file(a, 5, 0, 0), a.op(op::kLdxImm, 5).op16(op::kJsr, kChkout); },
         kErrNotOutputFile},
        {"an eleventh file",
         [](Asm6502& a) {
             for (uint8_t lfn = 1; lfn <= 11; lfn++) open_file(a, lfn, 3, 0);
         },
         kErrTooManyFiles},
        {"SAVE without a name",
         [](Asm6502& a) {
             a.op(op::kLdaImm, 1).op(op::kLdxImm, 8).op(op::kLdyImm, 1).op16(op::kJsr, kSetlfs);
             a.op(op::kLdaImm, 0).op16(op::kJsr, kSetnam);
             a.op(op::kLdaImm, 0x2B).op(op::kLdxImm, 0x00).op(op::kLdyImm, 0xC1).op16(op::kJsr, kSave);
         },
         kErrMissingName},
        {"CHKOUT to the screen after CLALL reopens",
         [](Asm6502& a) {
             open_file(a, 5, 3, 0), a.op16(op::kJsr, kClall), open_file(a, 5, 3, 0);
             a.op(op::kLdxImm, 5).op16(op::kJsr, kChkout);
         },
         0},
    };
    for (const Case& c : cases) {
        MachineRig rig;
        Asm6502 a(kCode);
        a.op(op::kSei);
        c.before(a);
        a.op(op::kPhp).op(op::kStaZp, 0xFB).op(op::kPla).op(op::kStaZp, 0xFC).op(op::kRts);
        rig.start(a, kCode);
        ASSERT_EQ(rig.run(), MachineState::returned) << c.name << ": " << rig.m.stop_message;
        EXPECT_EQ(bool(rig.m.ram[0xFC] & kFlagC), c.error != 0) << c.name;
        if (c.error) {
            EXPECT_EQ(rig.m.ram[0xFB], c.error) << c.name;
        }
    }
}

TEST(MachineTest, SerialCallsWithoutADriveReportItAbsentAndLeaveInterruptsOn)
{
    MachineRig rig;
    Asm6502 a(kCode);
    a.op(op::kLdaImm, 15).op(op::kLdxImm, 8).op(op::kLdyImm, 15).op16(op::kJsr, kSetlfs);
    a.op(op::kLdaImm, 1).op(op::kLdxImm, uint8_t(kCode + 0x40)).op(op::kLdyImm, uint8_t((kCode + 0x40) >> 8));
    a.op16(op::kJsr, kSetnam);
    a.op(op::kSei).op16(op::kJsr, kOpen).op(op::kPhp).op(op::kStaZp, 0xFB);
    a.op16(op::kJsr, kReadst).op(op::kStaZp, 0xFC);
    a.op(op::kPla).op(op::kStaZp, 0xFD).op(op::kRts);
    rig.start(a, kCode);
    rig.m.ram[kCode + 0x40] = 'I';
    EXPECT_EQ(rig.run(), MachineState::returned) << rig.m.stop_message;
    EXPECT_EQ(rig.m.ram[0xFB], kErrDeviceNotPresent);
    EXPECT_EQ(rig.m.ram[0xFC], 0x80) << "ST: device not present";
    EXPECT_TRUE(rig.m.ram[0xFD] & kFlagC) << "carry set on the error";
    EXPECT_FALSE(rig.m.ram[0xFD] & kFlagI) << "the serial routines leave interrupts on";
}

TEST(MachineTest, GlitchesFlipCableLinesBrieflyEitherWay)
{
    CableRegisters cable;
    cable_init(&cable, "emulated");
    MachineOptions options;
    options.glitches = true;
    options.seed = 3;
    MachineRig rig(options, &cable);
    Asm6502 a(kCode);
    a.op(op::kSei).op(op::kLdaImm, 0x1F).op16(op::kStaAbs, 0xDC03).op(op::kLdaImm, 0x00).op16(op::kStaAbs, 0xDC01);
    a.label("loop").op16(op::kJmp, "loop");
    rig.start(a, kCode);
    ASSERT_TRUE(host_run_cycles(rig.host, 100));
    const uint32_t steady = cable.status.load();
    EXPECT_EQ(steady, 0x80u) << "port B all low: status bit 7 reads the inverse of its line";

    int flips = 0;
    bool was_flipped = false;
    while (rig.m.cpu.cycles < 20 * uint64_t(kPalCpuHz)) {
        ASSERT_TRUE(host_step(rig.host));
        const bool flipped = cable.status.load() != steady;
        if (flipped && !was_flipped) {
            flips++;
            const uint32_t bit = cable.status.load() ^ steady;
            EXPECT_EQ(bit & (bit - 1), 0u) << "one line at a time";
        }
        was_flipped = flipped;
    }
    EXPECT_GE(flips, 3) << "glitches towards the PC show on the status register";
    EXPECT_TRUE(rig.log_has("glitch c64>pc line"));
    EXPECT_TRUE(rig.log_has("glitch pc>c64 line"));
    EXPECT_TRUE(rig.log_has("glitch over"));
}

// The PC's hold on a reading of the C64's lines (cable_pc_hold), against
// the emulated C64 whose lines glitch now and then while its program waits
// on the cable (so that the host sleeps up to each glitch's start and end,
// and within it):
// a glitch towards the PC never outlasts the hold, which runs by the C64's
// own time as the host puts it on the cable.
TEST(MachineTest, NoGlitchOutlastsThePcsHold)
{
    CableRegisters cable;
    cable_init(&cable, "emulated");
    MachineOptions options;
    options.glitches = true;
    options.seed = 5;
    options.glitch_gap_seconds = 0.02;  // a glitch every 2 to 20 ms, each far shorter
    MachineRig rig(options, &cable);
    ASSERT_EQ(cable.far_flags.load(), kCableFarKeepsTime);
    Asm6502 a(kCode);
    a.op(op::kSei).op(op::kLdaImm, 0x1F).op16(op::kStaAbs, 0xDC03).op(op::kLdaImm, 0x00).op16(op::kStaAbs, 0xDC01);
    // Reads four cycles apart: the host takes the program for waiting (and
    // sleeps) within the longer glitches too.
    a.label("loop");
    for (int i = 0; i < 256; i++) a.op16(op::kLdaAbs, 0xDC00);
    a.op16(op::kJmp, "loop");
    rig.start(a, kCode);
    ASSERT_TRUE(host_run_cycles(rig.host, 100));
    const uint8_t steady = uint8_t(cable.status.load());

    constexpr int kGlitchesToSee = 12;
    std::atomic<int> seen{0}, outlasted{0}, ended_by_its_time{0};
    std::atomic<bool> done{false};
    std::thread pc([&] {
        uint8_t s = cable_pc_read(&cable);
        while (!done) {
            if (s == steady) {
                s = cable_pc_poll(&cable);
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            cable_pc_hold(&cable);
            const auto waited = std::chrono::steady_clock::now() - start;
            const uint8_t after = cable_pc_read(&cable);
            const bool by_its_time = waited < std::chrono::microseconds(kCableHoldLongestUs);
            if (after == s && by_its_time) outlasted++;
            if (by_its_time) ended_by_its_time++;
            seen++;
            s = after;
            while (s != steady && !done) s = cable_pc_poll(&cable);
        }
    });
    const uint64_t end = rig.m.cpu.cycles + 10 * uint64_t(kPalCpuHz);
    while (seen < kGlitchesToSee && rig.m.cpu.cycles < end) ASSERT_TRUE(host_step(rig.host));
    done = true;
    cable_far_write(&cable, steady);  // wakes the PC's last poll
    pc.join();
    EXPECT_GE(seen.load(), kGlitchesToSee);
    EXPECT_EQ(outlasted.load(), 0) << "a glitch was still there when the hold ended";
    EXPECT_GT(ended_by_its_time.load(), 0) << "every hold ran into its wall-clock limit";
    EXPECT_GT(rig.m.waited_cycles, 0u) << "the program never slept on the cable";
}

}  // namespace
