// SPDX-License-Identifier: GPL-3.0-or-later
// The job queue as drive code meets it: a small program posts a job and
// waits for its result, and the drive's clock says how long it took.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drive/drive1541.h"
#include "drive/drive_cpu.h"
#include "drive/job_queue.h"
#include "image/geometry.h"
#include "tests/drive/drive_fixture.h"
#include "wires/serial_bus.h"

namespace {

constexpr uint64_t kOneMhz = 1000000;
constexpr uint16_t kProgram = 0x0400;  // buffer 1
constexpr uint16_t kSectorList = 0x0600;  // buffer 3
constexpr uint64_t kGiveUp = 20 * kOneMhz;

struct JobBench {
    std::unique_ptr<DriveFixture> fixture;
    SerialBus bus;
    DriveCpu cpu;

    explicit JobBench(const std::string& image = "", bool write_protect = false)
        : fixture(new DriveFixture(image, write_protect))
    {
        drive_cpu_attach(cpu, drive(), bus, nullptr, 1, 0, kOneMhz);
    }
    Drive1541& drive() { return fixture->drive; }
    uint8_t* ram() { return drive().memory.ram; }
    void load(uint16_t at, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); i++) ram()[at + i] = bytes[i];
    }
    // Runs code from `at` until it returns to the DOS; the drive cycles it took.
    uint64_t run(uint16_t at)
    {
        const uint64_t start = cpu.cpu.cycles;
        drive_cpu_start_code(cpu, at);
        while (cpu.state == DriveCpuState::code && cpu.cpu.cycles - start < kGiveUp)
            drive_cpu_run_to(cpu, cpu.cpu.cycles + 1000);
        EXPECT_EQ(cpu.state, DriveCpuState::dos) << cpu.stop_message;
        return cpu.cpu.cycles - start;
    }
    // Posts `job` for buffer 0 on track/sector and waits for its result.
    uint8_t job(uint8_t code, int track, int sector, bool interrupts_on = true)
    {
        // LDA #t; STA $06; LDA #s; STA $07; LDA #job; STA $00; CLI or SEI;
        // wait: LDA $00; BMI wait; RTS
        load(kProgram, {0xA9, uint8_t(track), 0x85, 0x06, 0xA9, uint8_t(sector), 0x85, 0x07, 0xA9, code, 0x85,
                        0x00, uint8_t(interrupts_on ? 0x58 : 0x78), 0xA5, 0x00, 0x30, 0xFC, 0x60});
        run(kProgram);
        return ram()[0];
    }
};

// Reads the sectors listed at $0600 (ending with $FF) one job at a time on
// track 1 into buffer 0, posting each as the one before it is done; the
// moment of each result is noted by watching the job code.
std::vector<uint64_t> read_in_order(JobBench& b, const std::vector<int>& sectors)
{
    std::vector<uint8_t> list(sectors.begin(), sectors.end());
    list.push_back(0xFF);
    b.load(kSectorList, list);
    // LDA #1; STA $06; CLI; LDX #0
    // loop: LDA $0600,X; BMI done; STA $07; LDA #$80; STA $00
    // wait: LDA $00; BMI wait; INX; BNE loop
    // done: RTS
    b.load(kProgram, {0xA9, 0x01, 0x85, 0x06, 0x58, 0xA2, 0x00,
                      0xBD, 0x00, 0x06, 0x30, 0x0D, 0x85, 0x07, 0xA9, 0x80, 0x85, 0x00,
                      0xA5, 0x00, 0x30, 0xFC, 0xE8, 0xD0, 0xEE, 0x60});
    std::vector<uint64_t> done;
    drive_cpu_start_code(b.cpu, kProgram);
    bool waiting = false;
    const uint64_t start = b.cpu.cpu.cycles;
    while (b.cpu.state == DriveCpuState::code && b.cpu.cpu.cycles - start < 10 * kGiveUp) {
        drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 20);
        const bool busy = (b.ram()[0] & 0x80) != 0;
        if (waiting && !busy) done.push_back(b.cpu.cpu.cycles);
        waiting = busy;
    }
    EXPECT_EQ(b.cpu.state, DriveCpuState::dos) << b.cpu.stop_message;
    return done;
}

double revolutions(uint64_t cycles)
{
    return double(cycles) / double(kRevolutionCycles);
}

}  // namespace

// Sectors lie round the track in their numbers' order. After a header the
// controller takes a read whose sector is 2 to 7 on from it, and it looks
// at the queue every 1.56 sectors' time on track 1: so a sector five on
// from the one just read is always taken as it comes, and one right after
// it never is (it comes round again a revolution and one sector later).
TEST(JobQueue, ReadingATrackTakesTheRevolutionsItsSectorOrderGives)
{
    struct Case {
        const char* name;
        int step;       // sectors from one read to the next
        double slots;   // sector times from one result to the next
    } cases[] = {
        {"five on, as the sectors pass", 5, 5},
        {"eight on", 8, 8},
        {"one on", 1, 22},
    };
    const int sectors = calcsectors(1);
    for (const Case& c : cases) {
        JobBench b;
        std::vector<int> order;
        for (int i = 0; i < sectors; i++) order.push_back(i * c.step % sectors);
        const std::vector<uint64_t> done = read_in_order(b, order);
        ASSERT_EQ(done.size(), order.size()) << c.name;
        EXPECT_EQ(b.ram()[0], kJobOk) << c.name;
        const double expected = (sectors - 1) * c.slots / sectors;
        EXPECT_NEAR(revolutions(done.back() - done.front()), expected, 0.01) << c.name;
        // Every sector came into buffer 0 in turn: the last one is there.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b.ram() + 0x0300), kSectorBytes),
                  sector_of(b.fixture->file(), 1, order.back()))
            << c.name;
    }
}

// The motor spins up before the first job, and the head steps a half-track
// an interrupt from track 18 and settles before the read.
TEST(JobQueue, AJobWaitsForTheMotorAndTheHeadsSteps)
{
    const uint64_t interrupt = 0x3A00 + 2;
    struct Case {
        int track;
        uint64_t at_least, at_most;
    } cases[] = {
        {18, uint64_t(job_queue_spin_up_interrupts()) * interrupt,
         uint64_t(job_queue_spin_up_interrupts() + 2) * interrupt + 2 * kRevolutionCycles},
        {1, uint64_t(job_queue_spin_up_interrupts() + 34 + 5) * interrupt,
         uint64_t(job_queue_spin_up_interrupts() + 34 + 5 + 2) * interrupt + 2 * kRevolutionCycles},
    };
    for (const Case& c : cases) {
        JobBench b;
        const uint64_t start = b.cpu.cpu.cycles;
        EXPECT_EQ(b.job(kJobRead, c.track, 0), kJobOk) << c.track;
        const uint64_t took = b.cpu.cpu.cycles - start;
        EXPECT_GE(took, c.at_least) << c.track;
        EXPECT_LE(took, c.at_most) << c.track;
        EXPECT_EQ(b.drive().mechanism.head_track, c.track);
        EXPECT_TRUE(b.cpu.via2.orb & kPortBMotor);
    }
}

// The results replace the job codes: 1 for success, 2 to 11 for the
// errors 20 to 29 the image's error bytes give, as the DOS reads them.
TEST(JobQueue, ResultsComeFromTheImagesErrorBytes)
{
    const int t = 3;
    const std::vector<std::pair<int, uint8_t>> errors = {
        {sector_index(t, 1), 2},  {sector_index(t, 2), 3},  {sector_index(t, 3), 4},
        {sector_index(t, 4), 5},  {sector_index(t, 5), 9},  {sector_index(t, 6), 11},
        {sector_index(t, 7), 10}, {sector_index(t, 8), 6},
    };
    JobBench b(with_error_bytes(sample_disk().image(), errors));
    struct Case {
        int sector;
        uint8_t result;
    } cases[] = {{0, kJobOk}, {1, 0x02}, {2, 0x03}, {3, 0x04}, {4, 0x05},
                 {5, 0x09},  {6, 0x0B},  {7, 0x0A}, {8, 0x06}};
    for (const Case& c : cases) EXPECT_EQ(b.job(kJobRead, t, c.sector), c.result) << c.sector;
}

TEST(JobQueue, WritesVerifiesAndTheOtherJobs)
{
    JobBench b;
    for (int i = 0; i < kSectorBytes; i++) b.ram()[0x0300 + i] = uint8_t(i ^ 0x5A);
    EXPECT_EQ(b.job(kJobWrite, 5, 3), kJobOk);
    EXPECT_EQ(sector_of(b.fixture->file(), 5, 3)[7], char(7 ^ 0x5A));
    EXPECT_EQ(b.job(kJobVerify, 5, 3), kJobOk);
    b.ram()[0x0300] ^= 1;
    EXPECT_EQ(b.job(kJobVerify, 5, 3), 0x07);  // 25 WRITE ERROR
    EXPECT_EQ(b.job(kJobSeek, 20, 0), kJobOk);
    EXPECT_EQ(b.drive().mechanism.head_track, 20);
    EXPECT_EQ(b.job(kJobBump, 20, 0), kJobOk);
    EXPECT_EQ(b.drive().mechanism.head_track, 1);
    EXPECT_EQ(b.job(kJobRead, 1, 21), 0x02);  // track 1 has sectors 0 to 20
    EXPECT_EQ(b.job(kJobRead | 1, 1, 0), 0x0F);  // drive 1 is not there
    b.ram()[kMasterDiskId] ^= 0xFF;
    EXPECT_EQ(b.job(kJobRead, 1, 0), 0x0B);  // 29 DISK ID MISMATCH
}

TEST(JobQueue, AWriteToAProtectedDiskAnswers26)
{
    JobBench b("", true);
    EXPECT_EQ(b.job(kJobWrite, 5, 3), kJobWriteProtected);
    EXPECT_EQ(b.fixture->file(), sample_image());
    EXPECT_FALSE(b.cpu.via2.pins_b & kPortBWriteProtect);
}

// The controller runs from the drive's interrupt: with interrupts off the
// job stays posted.
TEST(JobQueue, JobsRunOnlyWhileInterruptsAreOn)
{
    JobBench b;
    // LDA #1; STA $06; STA $07... as job() does, but SEI and a wait that
    // gives up: LDX #0; LDY #0; wait: LDA $00; BPL out; DEY; BNE wait; DEX; BNE wait; out: RTS
    b.load(kProgram, {0x78, 0xA9, 0x01, 0x85, 0x06, 0x85, 0x07, 0xA9, 0x80, 0x85, 0x00, 0xA2, 0x00, 0xA0, 0x00,
                      0xA5, 0x00, 0x10, 0x06, 0x88, 0xD0, 0xF9, 0xCA, 0xD0, 0xF6, 0x60});
    b.run(kProgram);
    EXPECT_EQ(b.ram()[0], kJobRead);
    // Once interrupts are on the controller takes it.
    EXPECT_EQ(b.job(kJobRead, 1, 1), kJobOk);
}

// A jump job runs the buffer's code from the controller's interrupt at
// once; an execute job once the head is on its track. Their RTS ends the
// interrupt.
TEST(JobQueue, JumpAndExecuteJobsRunTheBuffersCode)
{
    for (uint8_t code : {kJobJump, kJobExecute}) {
        JobBench b;
        // In buffer 2: LDA #1; STA $02 (the job's own result); INC $0480; RTS
        b.load(0x0500, {0xA9, 0x01, 0x85, 0x02, 0xEE, 0x80, 0x04, 0x60});
        // LDA #18; STA $0A; LDA #code; STA $02; CLI; wait: LDA $02; BMI wait; RTS
        b.load(kProgram, {0xA9, 18, 0x85, 0x0A, 0xA9, code, 0x85, 0x02, 0x58, 0xA5, 0x02, 0x30, 0xFC, 0x60});
        b.run(kProgram);
        EXPECT_EQ(b.ram()[2], kJobOk) << int(code);
        EXPECT_EQ(b.ram()[0x0480], 1) << int(code);
    }
}

// The DOS idles with interrupts on: a job posted with M-W from the C64 is
// done by the controller meanwhile, and its result read back with M-R.
TEST(JobQueue, AJobPostedWithMemoryWriteIsDoneWhileTheDosIdles)
{
    JobBench b;
    KernalBus& bus = b.fixture->bus;
    EXPECT_EQ(command(bus, std::string("M-W") + char(0x06) + char(0x00) + char(2) + char(17) + char(4)),
              message(0, " OK"));
    EXPECT_EQ(command(bus, std::string("M-W") + char(0x00) + char(0x00) + char(1) + char(kJobRead)),
              message(0, " OK"));
    drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 100000);
    EXPECT_EQ(b.ram()[0], kJobRead);  // the motor is still coming up to speed
    drive_cpu_run_to(b.cpu, b.cpu.cpu.cycles + 3 * kOneMhz);
    EXPECT_EQ(memory_read(bus, 0x0000, 1), std::string(1, char(kJobOk)));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.ram() + 0x0300), kSectorBytes),
              sector_of(b.fixture->file(), 17, 4));
    EXPECT_EQ(b.cpu.state, DriveCpuState::dos);
}
