// SPDX-License-Identifier: GPL-3.0-or-later
// The drive's own CPU: small drive programs, assembled here as bytes, seen
// from the serial lines and from the drive's RAM.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "drive/drive1541.h"
#include "drive/drive_cpu.h"
#include "drive/serial_lines.h"
#include "tests/drive/drive_fixture.h"
#include "tests/drive/serial_host.h"
#include "wires/serial_bus.h"

namespace {

constexpr uint64_t kOneMhz = 1000000;  // the C64 side on the drive's own clock, for exact cycles
constexpr uint16_t kCode = 0x0500;

struct Bench {
    std::unique_ptr<DriveFixture> fixture{new DriveFixture};
    SerialBus bus;
    DriveCpu cpu;
    std::vector<uint64_t> syncs;

    explicit Bench(uint64_t c64_hz = kOneMhz)
    {
        drive_cpu_attach(cpu, drive(), bus, nullptr, 1, 0, c64_hz);
        cpu.sync = [](void* context, uint64_t at) { static_cast<Bench*>(context)->syncs.push_back(at); };
        cpu.sync_context = this;
    }
    Drive1541& drive() { return fixture->drive; }
    void load(uint16_t address, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); i++) drive().memory.ram[address + i] = bytes[i];
    }
    void start(const std::vector<uint8_t>& bytes, uint16_t at = kCode)
    {
        load(at, bytes);
        drive_cpu_start_code(cpu, at);
    }
    uint8_t levels() const { return serial_bus_levels(bus); }
};

// LDA #v / STA $1800 and the like, as bytes.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<uint8_t> lda(uint8_t v) { return {0xA9, v}; }
std::vector<uint8_t> sta(uint16_t a) { return {0x8D, uint8_t(a), uint8_t(a >> 8)}; }
std::vector<uint8_t> jmp(uint16_t a) { return {0x4C, uint8_t(a), uint8_t(a >> 8)}; }
const std::vector<uint8_t> kRts = {0x60};
const std::vector<uint8_t> kCli = {0x58};

}  // namespace

// LDA # takes 2 cycles and STA abs writes on its 4th: each change reaches
// the line at its write cycle, seen by a C64 read from the next cycle on.
TEST(DriveCpu, LinesChangeAtTheCycleOfTheWriteWithinItsInstruction)
{
    Bench b;
    const uint64_t start = b.cpu.cpu.cycles;
    b.start(lda(kPortBDataOut) + sta(0x1800) + lda(kPortBClockOut) + sta(0x1800) + lda(0) + sta(0x1800) +
            jmp(kCode + 15));
    struct Change {
        uint64_t at;
        uint8_t levels;
    };
    std::vector<Change> seen;
    uint8_t last = b.levels();
    for (uint64_t t = start; t < start + 40; t++) {
        drive_cpu_run_to(b.cpu, t);
        if (b.levels() != last) seen.push_back({t, last = b.levels()});
    }
    const uint8_t all = kSerialAllLines;
    const std::vector<Change> expected = {
        {start + 2 + 3 + 1, uint8_t(all & ~kSerialData)},
        {start + 6 + 2 + 3 + 1, uint8_t(all & ~kSerialClock)},
        {start + 12 + 2 + 3 + 1, all},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(seen[i].at, expected[i].at) << i;
        EXPECT_EQ(seen[i].levels, expected[i].levels) << i;
    }
    // The C64 side was brought up to each write's moment first.
    ASSERT_EQ(b.syncs.size(), 3u);
    EXPECT_EQ(b.syncs[0], start + 5);
    EXPECT_EQ(b.syncs[2], start + 17);
}

// Asked to reach a moment, the drive stops short of an instruction whose
// access to VIA 1 falls there, so a change the C64 makes then is seen.
TEST(DriveCpu, AnInstructionReadingTheLinesAtTheTargetWaitsForTheOtherSide)
{
    Bench b;
    const uint64_t start = b.cpu.cpu.cycles;
    // LDA $1800 (read on its 4th cycle), STA $0480, RTS.
    b.start(std::vector<uint8_t>{0xAD, 0x00, 0x18} + sta(0x0480) + kRts);
    drive_cpu_run_to(b.cpu, start + 3);
    EXPECT_EQ(b.cpu.cpu.cycles, start);
    serial_bus_pull(b.bus, kSerialPartyC64, kSerialClock);
    drive_cpu_run_to(b.cpu, start + 100);
    EXPECT_TRUE(b.drive().memory.ram[0x0480] & kPortBClockIn);
    EXPECT_EQ(b.cpu.state, DriveCpuState::dos);
}

// The ATN acknowledge gate pulls DATA whenever ATN in and ATN acknowledge
// differ, without the CPU; DATA OUT pulls it whatever ATN does.
TEST(DriveCpu, TheAtnAcknowledgeGatePullsDataWhenAtnAndAcknowledgeDiffer)
{
    struct Case {
        bool atn_low;
        uint8_t port_b;
        bool data_pulled;
    } cases[] = {
        {false, 0, false},
        {true, 0, true},
        {true, kPortBAtnAck, false},
        {false, kPortBAtnAck, true},
        {false, kPortBDataOut, true},
        {true, kPortBDataOut | kPortBAtnAck, true},
        {false, kPortBClockOut, false},
    };
    for (const Case& c : cases) {
        Bench b;
        b.start(lda(c.port_b) + sta(0x1800) + jmp(kCode + 5));
        drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 20);
        serial_bus_pull(b.bus, kSerialPartyC64, c.atn_low ? kSerialAtn : 0);
        drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 1);  // the gate answers at once
        EXPECT_EQ((b.levels() & kSerialData) == 0, c.data_pulled) << int(c.atn_low) << " " << int(c.port_b);
        EXPECT_EQ((b.levels() & kSerialClock) == 0, (c.port_b & kPortBClockOut) != 0);
    }
}

// Port B's inputs as the code reads them: the lines inverted, the device
// number's jumpers (0 for device 8) and ATN in bit 7.
TEST(DriveCpu, PortBReadsTheLinesInvertedWithTheDeviceJumpers)
{
    struct Case {
        uint8_t pulled;
        uint8_t device;
        uint8_t expected_inputs;
    } cases[] = {
        {0, 8, 0x00},
        {kSerialData, 8, kPortBDataIn},
        // ATN low against ATN acknowledge 0: the gate pulls DATA too.
        {kSerialClock | kSerialAtn, 8, kPortBClockIn | kPortBAtnIn | kPortBDataIn},
        {0, 9, 0x20},
        {0, 11, 0x60},
    };
    for (const Case& c : cases) {
        Bench b;
        b.drive().device = c.device;
        serial_bus_pull(b.bus, kSerialPartyC64, c.pulled);
        // LDA $1800, STA $0480, then loop.
        b.start(std::vector<uint8_t>{0xAD, 0x00, 0x18} + sta(0x0480) + jmp(kCode + 6));
        drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 20);
        const uint8_t inputs = kPortBDataIn | kPortBClockIn | kPortBDevice | kPortBAtnIn;
        EXPECT_EQ(b.drive().memory.ram[0x0480] & inputs, c.expected_inputs) << int(c.pulled) << " " << int(c.device);
    }
}

// ATN's falling edge raises VIA 1's CA1 flag; with interrupts on, the DOS's
// interrupt routine notes it and the code goes on.
TEST(DriveCpu, AtnRaisesCa1AndTheDosInterruptNotesIt)
{
    Bench b;
    // CLI; INC $0480; JMP back to the INC.
    b.start(kCli + std::vector<uint8_t>{0xEE, 0x80, 0x04} + jmp(kCode + 1));
    drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 1000);
    EXPECT_FALSE(b.cpu.atn_seen);
    serial_bus_pull(b.bus, kSerialPartyC64, kSerialAtn);
    drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles);
    EXPECT_TRUE(b.cpu.via1.ifr & kViaIrqCa1);
    const uint8_t before = b.drive().memory.ram[0x0480];
    drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 1000);
    EXPECT_TRUE(b.cpu.atn_seen);
    EXPECT_FALSE(b.cpu.via1.ifr & kViaIrqCa1);
    EXPECT_NE(b.drive().memory.ram[0x0480], before);
    EXPECT_EQ(b.cpu.state, DriveCpuState::code);
}

// Drive code that reaches into the ROM (or its mirror at $8000) stops the
// drive with a message naming the address.
TEST(DriveCpu, ReachingIntoTheRomStopsTheDriveNamingTheAddress)
{
    struct Case {
        std::vector<uint8_t> code;
        const char* message;
    } cases[] = {
        {{0x20, 0xD2, 0xFF}, "jumps to $FFD2"},   // JSR $FFD2
        {jmp(0xC100), "jumps to $C100"},
        {jmp(0x8000), "jumps to $8000"},
        {{0xAD, 0x00, 0xF0}, "reads $F000"},     // LDA $F000
        {sta(0xE000), "writes $E000"},
    };
    for (const Case& c : cases) {
        Bench b;
        b.start(c.code);
        drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 100);
        EXPECT_EQ(b.cpu.state, DriveCpuState::stopped) << c.message;
        EXPECT_NE(std::string(b.cpu.stop_message).find(c.message), std::string::npos) << b.cpu.stop_message;
        EXPECT_TRUE(b.fixture->logged(c.message)) << c.message;
    }
}

// The board decodes neither A13 nor A14: RAM and the VIAs repeat every
// 8 KiB, the VIAs' registers every 16 bytes; $0800-$17FF holds nothing.
TEST(DriveCpu, RamAndTheViasRepeatAsTheBoardDecodesThem)
{
    Bench b;
    // STA $2481 (RAM $0481), STA $7812 (VIA 1's DDRB), RTS.
    b.start(lda(0x5A) + sta(0x2481) + lda(0x1F) + sta(0x7812) + std::vector<uint8_t>{0xAD, 0x00, 0x09} +
            sta(0x0482) + kRts);
    drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 100);
    EXPECT_EQ(b.drive().memory.ram[0x0481], 0x5A);
    EXPECT_EQ(b.cpu.via1.ddrb, 0x1F);
    EXPECT_EQ(b.drive().memory.ram[0x0482], 0x09);  // nothing answers at $0900
}

TEST(DriveCpu, ClocksConvertWithoutDrift)
{
    struct Case {
        uint64_t hz;
        uint64_t c64;
        uint64_t drive;
    } cases[] = {
        {kC64PalHz, kC64PalHz, kDriveCpuHz},
        {kC64NtscHz, kC64NtscHz, kDriveCpuHz},
        {kC64PalHz, kC64PalHz * 3600, kDriveCpuHz * 3600},
        {kC64PalHz, 985, 999},  // 985 C64 cycles are 999.75 of the drive's
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drive_cycle_of(c.c64, c.hz), c.drive) << c.hz << " " << c.c64;
        const uint64_t back = c64_cycle_of(c.drive, c.hz);
        EXPECT_GE(drive_cycle_of(back, c.hz), c.drive);
        if (back > 0) {
            EXPECT_LT(drive_cycle_of(back - 1, c.hz), c.drive);
        }
    }
}

// On a PAL C64 the sync hook gets the C64 moment of each line access.
TEST(DriveCpu, TheSyncHookGetsEachAccessInTheC64sCycles)
{
    Bench b(kC64PalHz);
    const uint64_t start = b.cpu.cpu.cycles;
    b.start(lda(kPortBDataOut) + sta(0x1800) + kRts);
    drive_cpu_run_to(b.cpu, c64_cycle_of(start + 100, kC64PalHz));
    ASSERT_EQ(b.syncs.size(), 1u);
    EXPECT_EQ(b.syncs[0], c64_cycle_of(start + 5, kC64PalHz));
}

// M-E from the C64 runs the code written with M-W; its RTS returns to the
// DOS, which then answers the command channel again.
TEST(DriveCpu, MemoryExecuteRunsCodeAndItsRtsReturnsToTheDos)
{
    Bench b;
    const std::vector<uint8_t> code = lda(0x42) + sta(0x0480) + kRts;
    std::string write = std::string("M-W") + char(0x00) + char(0x05) + char(code.size());
    write.append(code.begin(), code.end());
    KernalBus& bus = b.fixture->bus;
    EXPECT_EQ(command(bus, write), message(0, " OK"));
    EXPECT_EQ(command(bus, std::string("M-E") + char(0x00) + char(0x05)), message(0, " OK"));
    EXPECT_TRUE(b.drive().code_requested);
    drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 100);
    EXPECT_EQ(b.drive().memory.ram[0x0480], 0x42);
    EXPECT_EQ(b.cpu.state, DriveCpuState::dos);
    EXPECT_TRUE(b.fixture->logged("drive code returned to the DOS"));
    EXPECT_EQ(command(bus, "UI+"), message(0, " OK"));
}

// The DOS idles with interrupts on and takes the controller's timer
// interrupts as they come: code started long after the last one runs at
// once, not first inside an interrupt left pending since then.
TEST(DriveCpu, CodeStartsWithoutAnInterruptTheDosHasTaken)
{
    Bench b;
    SerialLines lines;
    serial_lines_attach(lines, b.drive(), b.bus, 1, 0, kOneMhz);
    drive_cpu_attach(b.cpu, b.drive(), b.bus, &lines, 1, 0, kOneMhz);
    // CLI; INC $0480; JMP back to the INC: 9 cycles a round.
    b.load(kCode, kCli + std::vector<uint8_t>{0xEE, 0x80, 0x04} + jmp(kCode + 1));
    drive_cpu_run_to(b.cpu, 20000);  // past the timer's first interrupt at some 14850
    b.drive().code_requested = true;
    b.drive().code_address = kCode;
    drive_cpu_run_to(b.cpu, 20001);
    ASSERT_EQ(b.cpu.state, DriveCpuState::code);
    drive_cpu_run_to(b.cpu, 20200);
    EXPECT_GE(b.drive().memory.ram[0x0480], 20);
}

// On the lines: M-E comes in under ATN; once ATN has gone the code runs and
// the DOS stands aside, so a new ATN gets only the hardware's acknowledge.
TEST(DriveCpu, WhileDriveCodeRunsTheDosDoesNotAnswerTheBus)
{
    Bench b;
    SerialLines lines;
    serial_lines_attach(lines, b.drive(), b.bus, 1, 0, kOneMhz);
    drive_cpu_attach(b.cpu, b.drive(), b.bus, &lines, 1, 0, kOneMhz);
    b.load(kCode, kCli + jmp(kCode + 1));
    // The command as the bus calls deliver it; the state machine is idle.
    b.drive().code_requested = true;
    b.drive().code_address = kCode;
    drive_cpu_run_to(b.cpu, 10);
    EXPECT_EQ(b.cpu.state, DriveCpuState::code);
    serial_bus_pull(b.bus, kSerialPartyC64, kSerialAtn | kSerialClock);
    drive_cpu_run_to(b.cpu, 20);
    drive_cpu_run_to(b.cpu, 5000);
    EXPECT_EQ(lines.phase, LinePhase::idle);
    EXPECT_TRUE(b.cpu.atn_seen);
    EXPECT_FALSE(b.levels() & kSerialData);  // the gate: ATN in against ATNA 0
}

// UI restarts the DOS but keeps its RAM (drive code stays where it was
// put); UJ is the power-on with its RAM test, which leaves every byte 0.
TEST(DriveCpu, UiKeepsTheRamAndUjClearsIt)
{
    struct Case {
        const char* command;
        bool ram_kept;
    } cases[] = {{"UI", true}, {"U9", true}, {"UJ", false}, {"U:", false}};
    for (const Case& c : cases) {
        Bench b;
        b.load(kCode, {0xA9, 0x42});
        b.drive().memory.ram[kReadRetries] = 1;
        b.cpu.via2.orb |= kPortBLed;
        EXPECT_EQ(command(b.fixture->bus, c.command), message(73, "CBM DOS V2.6 1541")) << c.command;
        EXPECT_EQ(b.drive().memory.ram[kCode] == 0xA9, c.ram_kept) << c.command;
        EXPECT_EQ(b.drive().memory.ram[kReadRetries], kPowerOnReadRetries) << c.command;
        drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 1);
        EXPECT_FALSE(b.cpu.via2.orb & kPortBLed) << c.command;  // the chips set up again
    }
}

// A format works in buffers 0, 2 and 3; what it leaves there stops drive
// code that trusts it. Buffer 1 keeps what it held; N: without an ID
// formats nothing and leaves the buffers alone.
TEST(DriveCpu, CodeLeftInTheFormatsBuffersStopsAfterAFormat)
{
    struct Case {
        const char* command;
        uint16_t code_at;
        bool stops;
    } cases[] = {
        {"N:EMPTY,XY", 0x0600, true},
        {"N:EMPTY,XY", 0x0300, true},
        {"N:EMPTY,XY", 0x0500, true},
        {"N:EMPTY,XY", 0x0400, false},
        {"N:EMPTY", 0x0600, false},
    };
    for (const Case& c : cases) {
        Bench b;
        for (uint16_t at : {0x0300, 0x0400, 0x0500, 0x0600}) b.load(at, lda(0x42) + sta(0x0480) + kRts);
        EXPECT_EQ(command(b.fixture->bus, c.command), message(0, " OK")) << c.command;
        b.drive().memory.ram[0x0480] = 0;
        drive_cpu_start_code(b.cpu, c.code_at);
        drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 100);
        EXPECT_EQ(b.cpu.state == DriveCpuState::stopped, c.stops) << c.command << " " << c.code_at;
        EXPECT_EQ(b.drive().memory.ram[0x0480], c.stops ? 0 : 0x42) << c.command << " " << c.code_at;
        if (c.stops) {
            char at[8];
            std::snprintf(at, sizeof at, "$%04X", c.code_at);
            EXPECT_NE(std::string(b.cpu.stop_message).find(at), std::string::npos) << b.cpu.stop_message;
        }
    }
}

// The whole way over the lines: M-W puts the code in, M-E starts it once
// ATN has gone; the code holds CLOCK a while and returns, and the DOS then
// answers on the lines again.
TEST(DriveCpu, MemoryExecuteOverTheLinesHandsTheBusToTheCodeAndBack)
{
    SerialHost host;
    DriveCpu cpu;
    drive_cpu_attach(cpu, *host.drive, host.bus, &host.lines, 1, 0, kHz);
    host.cpu = &cpu;
    // LDY #100; wait: DEY; BNE wait (past the C64's own CLOCK after ATN);
    // LDA #CLOCK OUT; STA $1800; LDX #200; loop: DEX; BNE loop; LDA #0; STA $1800; RTS
    const std::vector<uint8_t> code = std::vector<uint8_t>{0xA0, 100, 0x88, 0xD0, 0xFD} + lda(kPortBClockOut) +
                                      sta(0x1800) + std::vector<uint8_t>{0xA2, 200, 0xCA, 0xD0, 0xFD} + lda(0) +
                                      sta(0x1800) + kRts;
    auto send_command = [&](const std::string& text) {
        ASSERT_EQ(host.command({0x28, 0x6F}), 0);
        host.atn_off();
        for (size_t i = 0; i < text.size(); i++)
            ASSERT_EQ(host.send(uint8_t(text[i]), i + 1 == text.size()), 0) << i;
        host.unlisten();
    };
    std::string write = std::string("M-W") + char(0x00) + char(0x05) + char(code.size());
    write.append(code.begin(), code.end());
    send_command(write);
    ASSERT_EQ(host.drive->memory.ram[0x0500], code[0]);
    const uint64_t before = host.now;
    send_command(std::string("M-E") + char(0x00) + char(0x05));
    // The code holds CLOCK some 200 x 5 cycles, then lets go and returns.
    ASSERT_TRUE(host.wait_for(kSerialClock, false, 2000));
    ASSERT_TRUE(host.wait_for(kSerialClock, true, 5000));
    host.wait_us(20);
    const std::vector<uint64_t> held = host.stretches(kSerialClock, false, before, host.now);
    ASSERT_FALSE(held.empty());
    EXPECT_NEAR(double(held.back()), 200 * 5 + 2 + 4, 8.0);
    EXPECT_EQ(cpu.state, DriveCpuState::dos);
    ASSERT_EQ(host.command({0x48, 0x6F}), 0);  // TALK 8, channel 15
    host.turn_around();
    uint8_t status = 0;
    EXPECT_EQ(host.read_until_eoi(status), "00, OK,00,00\r");
    EXPECT_EQ(status, kStatusEoi);
}

// VIA 1's timer as drive code polls it: its flag comes up when the count
// runs out, never earlier, however far the owner lets the drive run at
// once. The code keeps the counter's high byte from the moment it first
// sees the flag: past the underflow it reads $FF.
TEST(DriveCpu, ATimersFlagIsSeenWhenItsCountRunsOutWhateverTheSteps)
{
    const std::vector<uint8_t> poll = {0xAD, 0x0D, 0x18, 0x29, 0x40, 0xF0, 0xF9};  // LDA $180D / AND #$40 / BEQ
    const std::vector<uint8_t> program = std::vector<uint8_t>{0x78} + lda(0xFF) + sta(0x1806) + lda(0x03) +
                                         sta(0x1805) + poll + std::vector<uint8_t>{0xAD, 0x05, 0x18} +
                                         sta(0x0300) + jmp(kCode + 24);
    for (uint64_t step : {uint64_t(1), uint64_t(100), uint64_t(5000)}) {
        Bench b;
        b.start(program);
        const uint64_t start = b.cpu.cpu.cycles;
        b.drive().memory.ram[0x0300] = 0;
        for (uint64_t t = start; t < start + 5000; t += step) drive_cpu_run_to(b.cpu, t + step);
        EXPECT_EQ(b.drive().memory.ram[0x0300], 0xFF) << "running " << step << " cycles at a time";
    }
}
