// SPDX-License-Identifier: GPL-3.0-or-later
// The C64 booted from ROM images, at the level of its chips: the banking the
// 6510's port selects, the VIC's raster counter, its interrupt and the bad
// lines that hold the CPU, and keys held in the keyboard matrix. The images
// here are made up: each ROM filled with a byte of its own, and a few bytes
// of code in the KERNAL where a test runs one.
#include <gtest/gtest.h>

#include <memory>

#include "c64/board_io.h"
#include "c64/machine.h"
#include "c64/typing.h"
#include "c64/timing.h"
#include "c64/vic.h"
#include "drive/drive1541.h"
#include "drive/serial_lines.h"
#include "drive/timing.h"
#include "wires/board.h"

namespace {

constexpr uint8_t kKernalFill = 0xE1, kBasicFill = 0xB1, kCharFill = 0xC1;

// KERNAL code at $E000, run from the reset vector.
std::unique_ptr<RomImages> made_up_roms(const std::vector<uint8_t>& code = {})
{
    std::unique_ptr<RomImages> roms(new RomImages);
    std::fill(std::begin(roms->kernal), std::end(roms->kernal), kKernalFill);
    std::fill(std::begin(roms->basic), std::end(roms->basic), kBasicFill);
    std::fill(std::begin(roms->chargen), std::end(roms->chargen), kCharFill);
    roms->has_chargen = true;
    std::copy(code.begin(), code.end(), roms->kernal);
    roms->kernal[0x1FFC] = 0x00;
    roms->kernal[0x1FFD] = 0xE0;
    return roms;
}

struct RomMachine {
    std::unique_ptr<RomImages> roms;
    std::unique_ptr<Machine> m{new Machine};
    std::unique_ptr<Board> board{new Board};
    explicit RomMachine(const std::vector<uint8_t>& code = {}) : roms(made_up_roms(code))
    {
        machine_power_on_with_roms(*m, *roms, CableLines{}, nullptr, MachineOptions{});
        const uint64_t clocks[] = {kPalCpuHz, kDriveCpuHz};
        board_init(*board, clocks, 2);
        machine_join_board(*m, *board);
    }
};

TEST(RomBoardTest, PowerOnStartsThroughTheResetVectorWithEverythingBankedIn)
{
    RomMachine r;
    EXPECT_EQ(r.m->cpu.pc, 0xE000);
    EXPECT_EQ(machine_read(*r.m, 0x0001) & 0x07, 0x07) << "the port's lines are inputs, pulled up";
    EXPECT_EQ(machine_read(*r.m, 0xA000), kBasicFill);
    EXPECT_EQ(machine_read(*r.m, 0xFFFD), 0xE0);
}

// Each of the eight modes of LORAM, HIRAM and CHAREN: what $A000, $D020 and
// $E000 read, and where a write there goes.
TEST(RomBoardTest, TheEightModesOfThePortBankAsOnTheRealMachine)
{
    enum Seen { ram, rom, chars, io };
    struct Case {
        uint8_t mode;
        Seen basic, d000, kernal;
    } cases[] = {
        {0, ram, ram, ram},  {1, ram, chars, ram},  {2, ram, chars, rom},  {3, rom, chars, rom},
        {4, ram, ram, ram},  {5, ram, io, ram},     {6, ram, io, rom},     {7, rom, io, rom},
    };
    constexpr uint8_t kRamByte = 0x42, kWritten = 0x5A;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        RomMachine r;
        Machine& m = *r.m;
        machine_write(m, 0x0000, 0x07);
        machine_write(m, 0x0001, 0x00);  // all RAM
        for (uint16_t a : {0xA000, 0xD020, 0xE000}) machine_write(m, a, kRamByte);

        machine_write(m, 0x0001, c.mode);
        const struct {
            uint16_t address;
            Seen seen;
            uint8_t rom_byte;
        } areas[] = {{0xA000, c.basic, kBasicFill}, {0xD020, c.d000, kCharFill}, {0xE000, c.kernal, kKernalFill}};
        for (const auto& area : areas) {
            const uint8_t got = machine_read(m, area.address);
            const uint8_t expected = area.seen == ram ? kRamByte : area.seen == io ? 0xF0 : area.rom_byte;
            EXPECT_EQ(got, expected) << std::hex << area.address << " (I/O: the VIC's border colour, 4 bits)";
            machine_write(m, area.address, kWritten);
        }
        machine_write(m, 0x0001, 0x00);
        EXPECT_EQ(machine_read(m, 0xA000), kWritten) << "a write under BASIC goes to the RAM";
        EXPECT_EQ(machine_read(m, 0xE000), kWritten) << "a write under the KERNAL goes to the RAM";
        EXPECT_EQ(machine_read(m, 0xD020), c.d000 == io ? kRamByte : kWritten)
            << "a write goes to the RAM under the character ROM, to the chip where I/O is";
    }
}

TEST(RomBoardTest, TheRasterCounterRunsAtPalTimingAndRaisesItsInterrupt)
{
    Vic vic;
    vic_tick(vic, 100 * kVicCyclesPerLine);
    EXPECT_EQ(vic_read(vic, kVicRegRaster), 100);
    EXPECT_EQ(vic_read(vic, kVicRegControl1) & 0x80, 0);
    vic_tick(vic, 200 * kVicCyclesPerLine + 62);
    EXPECT_EQ(vic_read(vic, kVicRegRaster), 300 - 256) << "line 300: bit 8 in $D011";
    EXPECT_EQ(vic_read(vic, kVicRegControl1) & 0x80, 0x80);
    vic_tick(vic, 12 * kVicCyclesPerLine);
    EXPECT_EQ(vic_read(vic, kVicRegRaster), 0) << "312 lines a frame";

    vic_write(vic, kVicRegRaster, 50);
    vic_write(vic, kVicRegIrqFlags, 0x0F);  // line 0 matched the compare register's 0
    vic_tick(vic, 49 * kVicCyclesPerLine);
    EXPECT_EQ(vic_read(vic, kVicRegIrqFlags) & 0x0F, 0);
    vic_tick(vic, kVicCyclesPerLine);
    EXPECT_EQ(vic_read(vic, kVicRegIrqFlags), 0x71) << "the flag is set with the interrupt off";
    EXPECT_FALSE(vic_irq(vic));
    vic_write(vic, kVicRegIrqMask, kVicIrqRaster);
    EXPECT_TRUE(vic_irq(vic));
    EXPECT_EQ(vic_read(vic, kVicRegIrqFlags), 0xF1);
    vic_write(vic, kVicRegIrqFlags, kVicIrqRaster);
    EXPECT_FALSE(vic_irq(vic)) << "writing the flag back acknowledges it";
    vic_tick(vic, kVicLines * kVicCyclesPerLine);
    EXPECT_TRUE(vic_irq(vic)) << "again one frame later";
}

// The NTSC chip: 263 lines of 65 cycles, the same 25 bad lines a frame, and
// its line lengths kept across a reset.
TEST(RomBoardTest, TheNtscChipHasItsOwnLinesAndTheSameBadLines)
{
    Vic vic;
    vic_use_ntsc(vic);
    vic_reset(vic);
    vic_write(vic, kVicRegControl1, 0x1B);
    int bad = vic_tick(vic, 262 * kVicNtscCyclesPerLine);
    EXPECT_EQ(vic_read(vic, kVicRegRaster), 6) << "line 262: bit 8 set";
    EXPECT_EQ(vic_read(vic, kVicRegControl1) & 0x80, 0x80);
    bad += vic_tick(vic, kVicNtscCyclesPerLine);
    EXPECT_EQ(vic_read(vic, kVicRegRaster), 0) << "263 lines a frame";
    for (int line = 0; line < kVicNtscLines; line++) bad += vic_tick(vic, kVicNtscCyclesPerLine);
    EXPECT_EQ(bad, 25 + 25) << "the first frame's and the second's";
}

TEST(RomBoardTest, BadLinesFallOnEveryEighthLineOfTheDisplayWhileTheScreenIsOn)
{
    struct Case {
        uint8_t control;
        int bad_lines;
    } cases[] = {{0x1B, 25}, {0x18, 25}, {0x1F, 25}, {0x0B, 0}};
    for (const Case& c : cases) {
        Vic vic;
        vic_write(vic, kVicRegControl1, c.control);
        vic_write(vic, kVicRegRaster, 0xFF);
        int bad = 0;
        for (int line = 0; line < kVicLines; line++) bad += vic_tick(vic, kVicCyclesPerLine);
        EXPECT_EQ(bad, c.bad_lines) << std::hex << int(c.control);
    }
    Vic vic;
    vic_write(vic, kVicRegControl1, 0x1B);
    vic_tick(vic, 0x30 * kVicCyclesPerLine);
    EXPECT_FALSE(vic_is_bad_line(vic, 0x30)) << "$30 & 7 is not YSCROLL 3";
    EXPECT_TRUE(vic_is_bad_line(vic, 0x33));
    EXPECT_FALSE(vic_is_bad_line(vic, 0xFB)) << "below the display window";
}

// The CPU runs fewer instructions in a frame with the screen on: 25 bad
// lines of 40 cycles each are taken from it.
TEST(RomBoardTest, BadLinesTakeTheirCyclesFromTheCpu)
{
    auto steps_in_ten_frames = [](uint8_t control) {
        // LDA #control / STA $D011 / loop: INC $FB / JMP loop
        RomMachine r({0xA9, control, 0x8D, 0x11, 0xD0, 0xE6, 0xFB, 0x4C, 0x05, 0xE0});
        Machine& m = *r.m;
        for (int i = 0; i < 2; i++) machine_step(m);
        const uint64_t end = m.cpu.cycles + 10 * kVicLines * kVicCyclesPerLine;
        uint64_t steps = 0;
        while (m.cpu.cycles < end) {
            EXPECT_TRUE(machine_step(m));
            steps++;
        }
        return steps;
    };
    const uint64_t off = steps_in_ten_frames(0x0B), on = steps_in_ten_frames(0x1B);
    const uint64_t frame = kVicLines * kVicCyclesPerLine;
    // Two instructions per 8 cycles; on: (frame - 1000) cycles of each frame.
    EXPECT_NEAR(double(off), 10.0 * frame / 4, 4);
    EXPECT_NEAR(double(on), 10.0 * (frame - 25 * kVicBadLineCycles) / 4, 30);
}

TEST(RomBoardTest, EachCharacterIsTypedWithTheKeyThatGivesIt)
{
    struct Case {
        char c;
        uint8_t key;
        bool shift;
    } cases[] = {
        {'A', 10, false}, {'a', 10, false}, {'2', 59, false}, {'"', 59, true},  {'$', 11, true},
        {'\r', 1, false}, {'\n', 1, false}, {' ', 60, false}, {'+', 40, false}, {'?', 55, true},
        {'Q', 62, false}, {',', 47, false},
    };
    for (const Case& c : cases) {
        uint8_t key = 0;
        bool shift = true;
        ASSERT_TRUE(key_for_char(c.c, key, shift)) << c.c;
        EXPECT_EQ(key, c.key) << c.c;
        EXPECT_EQ(shift, c.shift) << c.c;
    }
    uint8_t key;
    bool shift;
    EXPECT_FALSE(key_for_char('~', key, shift));
    Typist typist;
    std::string error;
    EXPECT_FALSE(typist_add(typist, "OK~", error));
    EXPECT_NE(error.find("'~'"), std::string::npos) << error;
    EXPECT_TRUE(typist.strokes.empty()) << "nothing of a refused text is typed";
}

// The scan drives one column of port A low and reads the rows on port B; a
// held key joins the two. The cable's lines on port A go through the same keys.
TEST(RomBoardTest, AHeldKeyJoinsAColumnOfPortAWithARowOfPortB)
{
    RomMachine r;
    Machine& m = *r.m;
    machine_write(m, 0xDC02, 0xFF);  // port A outputs
    machine_write(m, 0xDC03, 0x00);  // port B inputs
    key_press(m.keys, 10);           // A: column 1, row 2
    machine_keys_changed(m);
    machine_write(m, 0xDC00, 0xFD);
    EXPECT_EQ(machine_read(m, 0xDC01), 0xFB);
    machine_write(m, 0xDC00, 0xFE);
    EXPECT_EQ(machine_read(m, 0xDC01), 0xFF) << "another column finds nothing";
    machine_write(m, 0xDC00, 0x00);
    EXPECT_EQ(machine_read(m, 0xDC01), 0xFB);

    // Turned round: port B drives, port A reads.
    machine_write(m, 0xDC02, 0x00);
    machine_write(m, 0xDC03, 0xFF);
    machine_write(m, 0xDC01, 0xFB);
    EXPECT_EQ(machine_read(m, 0xDC00) & 0x1F, 0x1D);
    key_release_all(m.keys);
    machine_keys_changed(m);
    EXPECT_EQ(machine_read(m, 0xDC00) & 0x1F, 0x1F);
}

// A key stays down until the scan has taken it, then up for a scan; the
// next waits while the buffer is full.
TEST(RomBoardTest, TheTypistHoldsEachKeyUntilTheScanTakesIt)
{
    Typist typist;
    KeyMatrix keys;
    std::string error;
    ASSERT_TRUE(typist_add(typist, "\"A\\n", error));
    ASSERT_EQ(typist.strokes.size(), 3u);
    uint64_t now = 0;
    typist_poll(typist, keys, 0, 10, false, now);
    EXPECT_EQ(keys.rows_held[7], 1 << 3) << "2 ...";
    EXPECT_EQ(keys.rows_held[1], 1 << 7) << "... with the left SHIFT";
    typist_poll(typist, keys, 0, 10, false, now += 50000);
    EXPECT_EQ(keys.rows_held[7], 1 << 3) << "held while the scan has not taken it";
    typist_poll(typist, keys, 1, 10, true, now += 1000);
    EXPECT_EQ(keys.rows_held[7], 0);
    EXPECT_EQ(keys.rows_held[1], 0);
    typist_poll(typist, keys, 1, 10, false, now += 1000);
    EXPECT_EQ(keys.rows_held[1], 0) << "up for a whole scan before the next";
    typist_poll(typist, keys, 10, 10, false, now += 30000);
    EXPECT_EQ(keys.rows_held[1], 0) << "the buffer is full: A waits";
    typist_poll(typist, keys, 9, 10, false, now += 1000);
    EXPECT_EQ(keys.rows_held[1], 1 << 2) << "A";
    typist_poll(typist, keys, 10, 10, true, now += 1000);
    typist_poll(typist, keys, 0, 10, false, now += 30000);
    EXPECT_EQ(keys.rows_held[0], 1 << 1) << "RETURN";
    EXPECT_TRUE(typist_busy(typist));
    typist_poll(typist, keys, 1, 10, true, now += 1000);
    typist_poll(typist, keys, 1, 10, false, now += 30000);
    EXPECT_FALSE(typist_busy(typist));
}

// CIA 2's port A drives the serial lines through inverting drivers and reads
// CLOCK and DATA back as they stand on the bus, whoever pulls them.
TEST(RomBoardTest, Cia2PortADrivesTheSerialLinesInvertedAndReadsThemBack)
{
    RomMachine r;
    Machine& m = *r.m;
    machine_write(m, 0xDD02, 0x3F);
    struct Case {
        uint8_t written;
        uint8_t pulled;
    } cases[] = {
        {0x00, 0}, {0x08, kSerialAtn}, {0x10, kSerialClock}, {0x20, kSerialData},
        {0x38, kSerialAtn | kSerialClock | kSerialData}, {0x07, 0},
    };
    for (const Case& c : cases) {
        machine_write(m, 0xDD00, c.written);
        EXPECT_EQ(r.board->serial.pulls[kSerialPartyC64], c.pulled) << std::hex << int(c.written);
        const uint8_t in = machine_read(m, 0xDD00) & 0xC0;
        EXPECT_EQ(in, uint8_t(((c.pulled & kSerialClock) ? 0 : 0x40) | ((c.pulled & kSerialData) ? 0 : 0x80)));
    }
    machine_write(m, 0xDD00, 0x00);
    serial_bus_pull(r.board->serial, 1, kSerialData);  // a device holds DATA
    EXPECT_EQ(machine_read(m, 0xDD00) & 0xC0, 0x40);
    EXPECT_EQ(board_screen_address(m), 0xC000) << "PA0-1 low: the VIC's bank 3";
    machine_write(m, 0xDD00, 0x03);
    machine_write(m, 0xD018, 0x14);
    EXPECT_EQ(board_screen_address(m), 0x0400) << "PA0-1 high: bank 0, and $D018's screen at $0400";
}

// The drive on the lines is brought up to the cycle of each access to port
// A: it has answered ATN by the C64's next read, and its timers have run as
// far as the C64's clock when it reads again.
TEST(RomBoardTest, TheDriveOnTheSerialLinesAnswersAtTheMomentOfEachAccess)
{
    RomMachine r;
    Machine& m = *r.m;
    std::unique_ptr<Drive1541> drive(new Drive1541);
    SerialLines lines;
    ASSERT_TRUE(serial_lines_join(lines, *drive, *r.board, 1, board_reached(*r.board, m.board_place)));
    machine_write(m, 0xDD02, 0x3F);
    machine_write(m, 0xDD00, 0x18);  // ATN and CLOCK pulled
    EXPECT_EQ(machine_read(m, 0xDD00) & 0x80, 0) << "DATA pulled by the drive at once";
    machine_write(m, 0xDD00, 0x08);  // CLOCK released: ready to send
    EXPECT_EQ(machine_read(m, 0xDD00) & 0x80, 0x80) << "the drive is ready for data";
    // Nothing more from the C64: after 256 µs the drive takes the pause for an
    // EOI and pulls DATA for its acknowledge, seen only once the C64's
    // clock has got there.
    m.cpu.cycles += 200;
    EXPECT_EQ(machine_read(m, 0xDD00) & 0x80, 0x80);
    m.cpu.cycles += 80;
    EXPECT_EQ(machine_read(m, 0xDD00) & 0x80, 0) << "the EOI acknowledge";
    m.cpu.cycles += 80;
    EXPECT_EQ(machine_read(m, 0xDD00) & 0x80, 0x80) << "acknowledge over after 60 µs";
}

// CIA 2's interrupt is the NMI: one edge per interrupt, none while held.
TEST(RomBoardTest, Cia2TimerUnderflowIsAnEdgeOnTheNmiLine)
{
    RomMachine r;
    Machine& m = *r.m;
    machine_write(m, 0xDD04, 100);
    machine_write(m, 0xDD05, 0);
    machine_write(m, 0xDD0D, 0x81);
    machine_write(m, 0xDD0E, 0x11);  // start, continuous, load
    machine_add_cycles(m, 50);
    EXPECT_FALSE(m.cpu.nmi_pending);
    machine_add_cycles(m, 60);
    EXPECT_TRUE(m.cpu.nmi_pending);
    m.cpu.nmi_pending = false;
    machine_add_cycles(m, 101);
    EXPECT_FALSE(m.cpu.nmi_pending) << "the line stays low until the ICR is read: no new edge";
    EXPECT_EQ(machine_read(m, 0xDD0D), 0x81);
    machine_add_cycles(m, 101);
    EXPECT_TRUE(m.cpu.nmi_pending);
}

}  // namespace
