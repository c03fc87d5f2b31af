// SPDX-License-Identifier: GPL-3.0-or-later
// The fast path's drive code (companion/drive_code.s, as assembled into
// bin/) on the drive's own CPU, against a C64 side at the line level: whole
// tracks byte-exact at the PAL and NTSC clocks, the jobs' error codes, and
// the transfer's timing with the C64 stalled by bad lines.
#include <gtest/gtest.h>

#include <algorithm>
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

// The reader, or the writer.
std::string drive_code(bool writer)
{
    return read_file(kit_program(writer ? "vorlink64-drive-write.bin" : "vorlink64-drive.bin"));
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

    explicit FastBench(const std::string& image, uint64_t hz, bool writer = false, bool write_protect = false)
        : fixture(new DriveFixture(image, write_protect)), rx{host, hz, FastTiming{}}
    {
        drive_cpu_attach(cpu, fixture->drive, host.bus, nullptr, 1, 0, hz);
        host.cpu = &cpu;
        // As M-W puts it (35 bytes at a time makes no difference to RAM) and
        // M-E starts it.
        const std::string code = drive_code(writer);
        EXPECT_FALSE(code.empty()) << "the drive code is not built";
        EXPECT_LE(code.size(), 0x0300u);  // buffers 1 to 3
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

// The C64's minimum times for taking sectors, from the drive code's cycles.
FastTiming transfer_minimum()
{
    FastTiming t;
    t.read_after_toggle = 14;
    t.pair_spacing[0] = 14;
    t.pair_spacing[1] = 22;
    t.pair_spacing[2] = 19;
    t.byte_spacing = 20;
    t.frame_spacing = 31;
    t.after_ready = 9;
    t.taken_hold = 13;
    t.after_sector = 7;
    return t;
}

// The C64's minimum times for sending sectors to the writer.
FastTiming send_minimum()
{
    FastTiming t = transfer_minimum();
    t.send_pair_spacing[0] = 23;
    t.send_pair_spacing[1] = 29;
    t.send_pair_spacing[2] = 33;
    t.send_byte_spacing = 53;
    t.frame_spacing = 21;
    return t;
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
// revolution more for each repeat of each sector.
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
    const double repeats = double(sectors) * 4;
    EXPECT_GT(cases[2].revolutions - cases[0].revolutions, repeats * 0.9);
}

// The C64 paces every pair: a bad line's 40 cycles before any read or
// toggle, or before all of them, costs time and nothing else; the protocol's
// figures hold with their margin taken away; a C64 that reads before the
// drive can have answered gets the wrong bits, which the check shows.
TEST(FastPath, TheTransferHoldsAtBothClocksWithBadLinesAndWithoutItsMargins)
{
    const FastTiming minimum = transfer_minimum();
    FastTiming too_early = minimum;
    too_early.read_after_toggle = 8;
    struct Case {
        const char* name;
        FastTiming timing;
        std::function<uint64_t(uint64_t)> stall;
        bool exact;
    } cases[] = {
        {"as the C64 keeps it", FastTiming{}, [](uint64_t) { return uint64_t(0); }, true},
        {"a bad line before every access", FastTiming{}, [](uint64_t) { return kBadLineCycles; }, true},
        {"a bad line before every read", minimum, [](uint64_t n) { return n % 2 ? kBadLineCycles : 0; }, true},
        {"a bad line before every toggle", minimum, [](uint64_t n) { return n % 2 ? 0 : kBadLineCycles; }, true},
        {"now and then", minimum, [](uint64_t n) { return n % 7 == 3 ? kBadLineCycles : 0; }, true},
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
// revolutions of the disk, the head coming from the track before as in a
// backup, with the C64 taking each sector at once and holding each for the
// PC as long as forwarding takes. Printed, and held loosely against what
// the controller allows one buffer: each sector costs its transfer and the
// three sectors' time a read takes from being posted to its end (the
// controller looks two headers ahead) or the forwarding, whichever is
// longer, and the first one the head's step.
TEST(FastPath, HowLongATrackTakes)
{
    const std::string image = as_string(patterned_image());
    struct Pace {
        const char* name;
        FastTiming timing;
    } paces[] = {{"as the C64 keeps it", FastTiming{}}, {"at the minimums", transfer_minimum()}};
    for (const Pace& pace : paces) {
        for (uint64_t forward_us : {uint64_t(0), uint64_t(20000), uint64_t(30000)}) {
            FastBench b(image, kC64PalHz);
            b.rx.timing = pace.timing;
            b.rx.forward_us = forward_us;
            for (int track : {2, 19, 26, 32}) {
                b.rx.read_track(track - 1, calcsectors(track - 1), 0);  // the head where a backup has it
                const uint64_t start = b.host.now;
                const std::vector<FastSector> got = b.rx.read_track(track, calcsectors(track), 0);
                expect_track(got, b.file(), track);
                const double revolutions =
                    double(b.host.now - start) * kDriveCpuHz / kC64PalHz / kRevolutionCycles;
                const double sector_ms = double(got.back().done_at - got.front().done_at) * 1000 / kC64PalHz /
                                         double(got.size() - 1);
                std::printf("%s, track %2d, %d sectors, C64 forwarding %4.1f ms a sector: %5.2f revolutions, "
                            "%.1f ms a sector\n",
                            pace.name, track, calcsectors(track), forward_us / 1000.0, revolutions, sector_ms);
                const double sector_time = 200.0 / calcsectors(track);
                const double transfer_ms = pace.name == paces[0].name ? 36.0 : 20.5;
                // Up to two sectors more where the next ones are read already;
                // a sector missed costs a revolution.
                const double model_ms =
                    transfer_ms + std::max(double(forward_us) / 1000, 3 * sector_time) + 2 * sector_time;
                EXPECT_LT(sector_ms, model_ms) << track;
                EXPECT_LT(revolutions, model_ms * calcsectors(track) / 200 + 1.5) << track;
            }
            b.finish();
        }
    }
}

namespace {

// The sectors of `track` in `image`, for the writer to send.
std::vector<std::string> track_sectors(const std::string& image, int track)
{
    std::vector<std::string> out;
    for (int s = 0; s < calcsectors(track); s++) out.push_back(sector_of(image, track, s));
    return out;
}

}  // namespace

// The writer puts whole tracks into the image byte-exact at both clocks,
// each sector asked for once, and leaves the other tracks as they were.
TEST(FastPath, WholeTracksAreWrittenByteExactAtBothClocks)
{
    const std::string before = sample_image();
    const std::string wanted = as_string(patterned_image());
    const std::vector<int> tracks = {1, 17, 18, 25, 31, 35};
    for (uint64_t hz : {kC64PalHz, kC64NtscHz}) {
        FastBench b(before, hz, true);
        for (int track : tracks) {
            std::vector<int> asked;
            EXPECT_EQ(b.rx.write_track(track, track_sectors(wanted, track), 0, 0, &asked), 0) << track;
            std::vector<int> seen(calcsectors(track), 0);
            for (int s : asked) seen.at(s)++;
            EXPECT_EQ(seen, std::vector<int>(calcsectors(track), 1)) << track;
        }
        b.finish();
        const std::string after = b.file();
        for (int track = 1; track <= 35; track++) {
            const bool written = std::find(tracks.begin(), tracks.end(), track) != tracks.end();
            for (int s = 0; s < calcsectors(track); s++)
                EXPECT_EQ(sector_of(after, track, s), sector_of(written ? wanted : before, track, s))
                    << hz << " Hz, track " << track << " sector " << s;
        }
    }
}

// What ends a written track: the drive's error as the DOS numbers it (a
// write-protected disk 26, a sector whose header is not found 20), and a
// check that keeps failing; a check that fails once only has the sector
// sent again.
TEST(FastPath, AWrittenTrackAnswersItsStatus)
{
    const int t = 3;
    const std::string wanted = as_string(patterned_image());
    const std::string clean = sample_image();
    const std::string header_gone = with_error_bytes(sample_disk().image(), {{sector_index(t, 4), 0x02}});
    struct Case {
        const char* name;
        const std::string* image;
        bool write_protect;
        int spoilt_checks;
        int status;
        bool track_written;
    } cases[] = {
        {"a clean disk", &clean, false, 0, 0, true},
        {"one check spoilt", &clean, false, 1, 0, true},
        {"two checks spoilt", &clean, false, 2, 0, true},
        {"every check spoilt", &clean, false, 1000, 127, false},
        {"write protected", &clean, true, 0, 26, false},
        {"a header not found", &header_gone, false, 0, 20, false},
    };
    for (const Case& c : cases) {
        FastBench b(*c.image, kC64PalHz, true, c.write_protect);
        std::vector<int> asked;
        EXPECT_EQ(b.rx.write_track(t, track_sectors(wanted, t), 0, c.spoilt_checks, &asked), c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(int(asked.size()), calcsectors(t) + c.spoilt_checks) << c.name;
        }
        b.finish();
        bool all = true;
        for (int s = 0; s < calcsectors(t); s++) all = all && sector_of(b.file(), t, s) == sector_of(wanted, t, s);
        EXPECT_EQ(all, c.track_written) << c.name;
        EXPECT_FALSE(b.rx.timed_out) << c.name;
    }
}

// The C64 paces the pairs it sends too: at the writer's minimum times, with
// bad lines before every access or now and then, at both clocks, the track
// is written byte-exact.
TEST(FastPath, TheWriteTransferHoldsAtItsMinimums)
{
    const int t = 20;
    const std::string wanted = as_string(patterned_image());
    struct Case {
        const char* name;
        FastTiming timing;
        std::function<uint64_t(uint64_t)> stall;
        int status;
    } cases[] = {
        {"at the minimums", send_minimum(), [](uint64_t) { return uint64_t(0); }, 0},
        {"a bad line before every access", send_minimum(), [](uint64_t) { return kBadLineCycles; }, 0},
        {"now and then", send_minimum(), [](uint64_t n) { return n % 5 == 2 ? kBadLineCycles : 0; }, 0},
    };
    for (uint64_t hz : {kC64PalHz, kC64NtscHz}) {
        for (const Case& c : cases) {
            FastBench b(sample_image(), hz, true);
            b.rx.timing = c.timing;
            b.rx.stall = c.stall;
            EXPECT_EQ(b.rx.write_track(t, track_sectors(wanted, t), 0), c.status) << c.name << " at " << hz;
            b.rx.stall = [](uint64_t) { return uint64_t(0); };
            b.finish();
            bool all = true;
            for (int s = 0; s < calcsectors(t); s++)
                all = all && sector_of(b.file(), t, s) == sector_of(wanted, t, s);
            EXPECT_EQ(all, c.status == 0) << c.name << " at " << hz;
        }
    }
}

// How long writing a track takes, in revolutions, the C64 sending at its
// minimum pace with every sector at hand: printed; each sector costs its
// transfer and the controller's wait for the write window (9 to 11 sectors
// past the header two on from the next, the drive held meanwhile), under a
// revolution when the sector is chosen well and one more when not.
TEST(FastPath, HowLongATrackTakesToWrite)
{
    const std::string wanted = as_string(patterned_image());
    FastBench b(sample_image(), kC64PalHz, true);
    b.rx.timing = send_minimum();
    for (int track : {1, 2, 19, 26, 32}) {
        const uint64_t start = b.host.now;
        EXPECT_EQ(b.rx.write_track(track, track_sectors(wanted, track), 0), 0);
        const double revolutions = double(b.host.now - start) * kDriveCpuHz / kC64PalHz / kRevolutionCycles;
        std::printf("writing track %2d, %d sectors: %5.2f revolutions\n", track, calcsectors(track), revolutions);
        // The transfer, then the window: the sector asked for lies 17 past
        // the head, the transfer and the controller's 9 to 11 past the
        // header two on from the next.
        const double sector_time = 200.0 / calcsectors(track);
        const double per_sector = 36.5 + 17 * sector_time;
        if (track > 1) {
            EXPECT_LT(revolutions, calcsectors(track) * per_sector / 200 + 1.5) << track;
        }
    }
    b.finish();
}
