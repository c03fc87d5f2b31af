// SPDX-License-Identifier: GPL-3.0-or-later
// The fast path's drive code (companion/drive_code.s, as assembled into
// bin/) on the drive's own CPU, against a C64 side at the line level: whole
// tracks byte-exact at the PAL and NTSC clocks, the jobs' error codes, and
// the transfer's timing with the C64 stalled by bad lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "drive/drive1541.h"
#include "drive/drive_cpu.h"
#include "drive/job_queue.h"
#include "image/geometry.h"
#include "tests/drive/drive_fixture.h"
#include "tests/drive/fast_receiver.h"
#include "tests/drive/serial_host.h"
#include "tests/support/run_program.h"

namespace {

constexpr uint16_t kDriveCodeAt = 0x0400;
constexpr uint64_t kBadLineCycles = 40;

std::string drive_code()
{
    return read_file(kit_program("vorlink64-drive.bin"));
}

// Every sector of the sample disk filled with bytes of its own, so that a
// sector sent in place of another, or a byte out of place, shows.
std::vector<uint8_t> patterned_image()
{
    std::vector<uint8_t> image = sample_disk().image();
    uint32_t x = 0x1541;
    for (size_t i = 0; i < image.size(); i++) {
        x = x * 1103515245u + 12345u;
        image[i] = uint8_t(x >> 16);
    }
    return image;
}

struct FastBench {
    std::unique_ptr<DriveFixture> fixture;
    SerialHost host{false};
    DriveCpu cpu;
    FastReceiver rx;

    explicit FastBench(const std::string& image, uint64_t hz)
        : fixture(new DriveFixture(image)), rx{host, hz, FastTiming{}}
    {
        drive_cpu_attach(cpu, fixture->drive, host.bus, nullptr, 1, 0, hz);
        host.cpu = &cpu;
        // As M-W puts it (35 bytes at a time makes no difference to RAM) and
        // M-E starts it.
        const std::string code = drive_code();
        EXPECT_FALSE(code.empty()) << "vorlink64-drive.bin not built";
        EXPECT_LE(code.size(), 0x0200u);
        for (size_t i = 0; i < code.size(); i++) fixture->drive.memory.ram[kDriveCodeAt + i] = uint8_t(code[i]);
        drive_cpu_start_code(cpu, kDriveCodeAt);
        EXPECT_TRUE(rx.hello()) << "the drive code never pulled CLOCK";
    }
    std::string file() const { return fixture->file(); }
    // Track 0 sends the code back to the DOS.
    void finish()
    {
        rx.command(0, 0);
        host.now += rx.cycles(1000);
        host.catch_up();
        EXPECT_EQ(cpu.state, DriveCpuState::dos) << cpu.stop_message;
    }
};

std::string as_string(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

// Each sector exactly once, in the right place, with its result.
void expect_track(const std::vector<FastSector>& got, const std::string& image, int track,
                  const std::vector<uint8_t>& results = {})
{
    const int sectors = calcsectors(track);
    ASSERT_EQ(int(got.size()), sectors) << "track " << track;
    std::vector<int> seen(sectors, 0);
    for (const FastSector& s : got) {
        ASSERT_GE(s.sector, 0);
        ASSERT_LT(s.sector, sectors) << "track " << track;
        seen[s.sector]++;
        EXPECT_TRUE(s.check_ok) << "track " << track << " sector " << s.sector;
        const uint8_t expected = results.empty() ? kJobOk : results[s.sector];
        EXPECT_EQ(s.result, expected) << "track " << track << " sector " << s.sector;
        if (s.result == kJobOk) {
            EXPECT_EQ(s.data, sector_of(image, track, s.sector)) << "track " << track << " sector " << s.sector;
        }
    }
    for (int i = 0; i < sectors; i++) EXPECT_EQ(seen[i], 1) << "track " << track << " sector " << i;
}

}  // namespace

// A track of each zone, and the tracks at the zones' edges, at both clocks:
// the C64 and the drive do not share one, and the drive follows whichever.
TEST(FastPath, WholeTracksArriveByteExactAtBothClocks)
{
    const std::string image = as_string(patterned_image());
    for (uint64_t hz : {kC64PalHz, kC64NtscHz}) {
        FastBench b(image, hz);
        for (int track : {1, 17, 18, 24, 25, 30, 31, 35}) {
            const std::vector<FastSector> got = b.rx.read_track(track, calcsectors(track), 0);
            expect_track(got, b.file(), track);
        }
        b.finish();
        EXPECT_FALSE(b.rx.timed_out) << hz;
    }
}

// A sector the image marks bad comes with its job's result, the code the
// DOS turns into errors 20 to 29, and the other sectors as they are.
TEST(FastPath, ASectorWithAnErrorByteComesWithItsResult)
{
    const int t = 5;
    std::vector<uint8_t> results(calcsectors(t), kJobOk);
    results[3] = 0x05;   // 23 READ ERROR (data block checksum)
    results[10] = 0x02;  // 20 READ ERROR (header not found)
    results[20] = 0x0B;  // 29 DISK ID MISMATCH
    std::vector<std::pair<int, uint8_t>> errors;
    for (int s = 0; s < calcsectors(t); s++)
        if (results[s] != kJobOk) errors.push_back({sector_index(t, s), results[s]});
    const std::string image = with_error_bytes(patterned_image(), errors);
    FastBench b(image, kC64PalHz);
    expect_track(b.rx.read_track(t, calcsectors(t), 0), b.file(), t, results);
    b.finish();
}

// The retry count repeats a failed read that often before its result is
// sent, and a count of 0 reads each sector once: a repeat waits for the
// sector to come round again, so a track whose every sector fails takes a
// revolution more for each repeat of each sector a buffer works on.
TEST(FastPath, TheRetryCountRepeatsAFailedReadThatOften)
{
    const int t = 2;
    const int sectors = calcsectors(t);
    std::vector<std::pair<int, uint8_t>> errors;
    for (int s = 0; s < sectors; s++) errors.push_back({sector_index(t, s), 0x05});
    const std::string clean = as_string(patterned_image());
    const std::string bad = with_error_bytes(patterned_image(), errors);
    struct Case {
        const std::string* image;
        uint8_t retries;
        double revolutions = 0;
    } cases[] = {{&clean, 0}, {&bad, 0}, {&bad, 4}};
    for (Case& c : cases) {
        FastBench b(*c.image, kC64PalHz);
        b.rx.read_track(1, calcsectors(1), 0);  // the motor up and the head moving
        const uint64_t start = b.host.now;
        const std::vector<FastSector> got = b.rx.read_track(t, sectors, c.retries);
        expect_track(got, b.file(), t, std::vector<uint8_t>(sectors, c.image == &bad ? 0x05 : kJobOk));
        c.revolutions = double(b.host.now - start) * kDriveCpuHz / kC64PalHz / kRevolutionCycles;
        b.finish();
    }
    EXPECT_NEAR(cases[1].revolutions, cases[0].revolutions, 2.0);
    const double repeats = double(sectors) * 4 / 2;  // two buffers
    EXPECT_GT(cases[2].revolutions - cases[0].revolutions, repeats * 0.9);
}

// The C64 paces every pair: a bad line's 40 cycles before any read or
// toggle, or before all of them, costs time and nothing else; the protocol's
// figures hold with their margin taken away; a C64 that reads before the
// drive can have answered gets the wrong bits, which the check shows.
TEST(FastPath, TheTransferHoldsAtBothClocksWithBadLinesAndWithoutItsMargins)
{
    const FastTiming minimum = {14, 22, 50, 12, 14, 26, 120};
    const FastTiming too_early = {8, 22, 50, 12, 18, 30, 120};
    struct Case {
        const char* name;
        FastTiming timing;
        std::function<uint64_t(uint64_t)> stall;
        bool exact;
    } cases[] = {
        {"as documented", FastTiming{}, [](uint64_t) { return uint64_t(0); }, true},
        {"a bad line before every access", FastTiming{}, [](uint64_t) { return kBadLineCycles; }, true},
        {"a bad line before every read", FastTiming{}, [](uint64_t n) { return n % 2 ? kBadLineCycles : 0; }, true},
        {"a bad line before every toggle", FastTiming{}, [](uint64_t n) { return n % 2 ? 0 : kBadLineCycles; }, true},
        {"now and then", FastTiming{}, [](uint64_t n) { return n % 7 == 3 ? kBadLineCycles : 0; }, true},
        {"without the margins", minimum, [](uint64_t) { return uint64_t(0); }, true},
        {"reading too early", too_early, [](uint64_t) { return uint64_t(0); }, false},
    };
    const std::string image = as_string(patterned_image());
    const int t = 1;
    for (uint64_t hz : {kC64PalHz, kC64NtscHz}) {
        for (const Case& c : cases) {
            FastBench b(image, hz);
            b.rx.timing = c.timing;
            b.rx.stall = c.stall;
            const std::vector<FastSector> got = b.rx.read_track(t, calcsectors(t), 0);
            bool all_good = int(got.size()) == calcsectors(t);
            for (const FastSector& s : got)
                all_good = all_good && s.check_ok && s.sector < calcsectors(t) &&
                           s.data == sector_of(b.file(), t, s.sector);
            EXPECT_EQ(all_good, c.exact) << c.name << " at " << hz << " Hz";
            if (c.exact) expect_track(got, b.file(), t);
        }
    }
}

// How long a track takes, from the command to its last sector, in
// revolutions of the disk: printed, and held loosely (the transfer itself
// takes some four revolutions' time a track, the rest is sectors missed).
TEST(FastPath, HowLongATrackTakes)
{
    const std::string image = as_string(patterned_image());
    for (uint64_t forward_us : {uint64_t(0), uint64_t(20000)}) {
        FastBench b(image, kC64PalHz);
        b.rx.forward_us = forward_us;
        b.rx.read_track(1, calcsectors(1), 0);  // the motor up and the head moving
        for (int track : {2, 19, 26, 32}) {
            const uint64_t start = b.host.now;
            const std::vector<FastSector> got = b.rx.read_track(track, calcsectors(track), 0);
            expect_track(got, b.file(), track);
            const double revolutions = double(b.host.now - start) * kDriveCpuHz / kC64PalHz / kRevolutionCycles;
            std::printf("track %2d, %d sectors, C64 forwarding %5.1f ms a sector: %.2f revolutions\n", track,
                        calcsectors(track), forward_us / 1000.0, revolutions);
            EXPECT_LT(revolutions, 14.0) << track;
        }
        b.finish();
    }
}
