// SPDX-License-Identifier: GPL-3.0-or-later
// A whole restore with one glitch placed at one moment of a block's
// exchange: the PC's echo of the far end's reply to a record (its first or
// its last nibble), or of the reply to a track's go-on byte; or the reply's
// last nibble as the PC reads it. The glitch is
// put by event, not by time: on the PC's n-th write to the cable, counted
// from the end of the first synchronisation, which a clean restore makes in
// a fixed order. The far end sees the wrong echo and synchronises again
// while the PC may take the block as delivered. Against the built-in far end
// and against vorlink64 on the emulated C64, the disk must come out as the
// image, byte for byte, and the summary must count every sector.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "c64sim/emulated.h"
#include "c64sim/sim_log.h"
#include "cable/cable.h"
#include "image/d64_builder.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "link/protocol.h"
#include "platform/console.h"
#include "tests/support/far_end_thread.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"
#include "tests/vorlink/ops_support.h"
#include "tests/vorlink/wait_script.h"
#include "vorlink/operations.h"

namespace {

// The PC's writes per exchange of a clean restore, from the link's rules: a
// byte is two nibbles; a block sent is its bytes and its check byte, the
// turn to receive (0x08, 0x00) and the echoes of the reply's two nibbles,
// after a turn to send (0x1F) when the PC last received; a block received
// is the echoes of its bytes and check byte, then the reply sent.
constexpr long kCommandWrites = 2 * 2 + 2 + 2;          // 'M', right after the synchronisation
constexpr long kByteBlockAfterReceive = 1 + kCommandWrites;  // id1, id2, track 1's go-on byte
constexpr long kByteBlockAfterSend = kCommandWrites;    // a go-on byte after a write status
constexpr long kRecordWrites = 1 + 2 * (kRecordSize + 1) + 2 + 2;
constexpr long kStatusWrites = 2 * 2 + 1 + 2;

long go_on_writes(int track) { return track == kFirstTrack ? kByteBlockAfterReceive : kByteBlockAfterSend; }

// Index of the first write of track `track`'s go-on block.
long track_start(int track)
{
    long n = kCommandWrites + 2 * kByteBlockAfterReceive;
    for (int t = kFirstTrack; t < track; t++) n += go_on_writes(t) + calcsectors(t) * kRecordWrites + kStatusWrites;
    return n;
}

enum class Block { id1, id2, go_on, record };
enum class Nibble { first, last };

enum class Side { pc_echo, pc_reads };

struct Moment {
    const char* name;
    Block block;
    int track;
    int sector;  // for a record
    Nibble nibble;
    Side side;   // the PC's echo reaches the far end wrong, or the PC reads the reply wrong
};

// The write that echoes the chosen nibble of the far end's reply (0x00:
// echoed as 0x1F, then 0x0F).
long moment_write(const Moment& m)
{
    long end = track_start(m.track) + go_on_writes(m.track);
    if (m.block == Block::id1) end = kCommandWrites + kByteBlockAfterReceive;
    if (m.block == Block::id2) end = kCommandWrites + 2 * kByteBlockAfterReceive;
    if (m.block == Block::record) end += long(m.sector + 1) * kRecordWrites;
    return m.nibble == Nibble::last ? end - 1 : end - 2;
}

uint8_t echo_written(Nibble n) { return n == Nibble::first ? 0x1F : 0x0F; }

// Counts the PC's writes; the chosen one reaches the far end first with one
// line flipped, and right once the far end has answered the wrong value
// (or 100 ms have passed). Or: from the chosen write to the next one the PC
// reads the far end's line 0 flipped.
struct GlitchTap {
    long target = -1;
    long read_after = -1;
    long count = 0;
    int glitched_value = -1;  // what the PC wrote at the target (or at read_after)
    bool read_glitched = false;

    uint8_t read(uint8_t status)
    {
        if (read_after < 0 || count != read_after + 1) return status;
        read_glitched = true;
        return uint8_t(status ^ 0x08);
    }

    void write(CableRegisters* cable, uint8_t value)
    {
        if (count == read_after) glitched_value = value;
        if (count++ == target) {
            glitched_value = value;
            const uint32_t before = cable->far_writes.load();
            cable_pc_write(cable, uint8_t(value ^ 0x01));
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (cable->far_writes.load() == before && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        cable_pc_write(cable, value);
    }
};

// vorlink64.prg on the emulated C64 at full speed, on a thread, with a
// drive whose disk is a file. The drive says it is another model, so that
// vorlink64 writes through the KERNAL's calls: the glitches are on the
// PC's cable, whose code is the same on both of vorlink64's paths, and
// the served writes cost the emulator next to nothing, where the fast
// path's writer runs the drive's CPU through some three minutes of
// revolutions. The fast path's restores are in the far ends' table.
constexpr const char* kKernalPathDrive = "73,CBM DOS V3.0 1571,00,00";

class EmulatedFarEnd {
public:
    EmulatedFarEnd(const std::string& disk_path, const std::string& log_path)
    {
        cable_init(&registers_, "emulated");
        std::string error;
        sim_log_open(log_, log_path, error);
        options_.program = kit_program("vorlink64.prg");
        options_.disk = disk_path;
        options_.dos_message = kKernalPathDrive;
        test_cable_wire(&registers_);
        thread_ = std::thread([this] { emulated_run(options_, &registers_, &log_, stop_, nmi_); });
    }
    ~EmulatedFarEnd()
    {
        stop_.store(true);
        thread_.join();
        sim_log_close(log_);
        test_cable_wire(nullptr);
    }

private:
    CableRegisters registers_;
    EmulatedOptions options_;
    SimLog log_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> nmi_{false};
    std::thread thread_;
};

// A stall would mean the ends never got back in step: q ends the restore
// then, and the checks below fail instead of the test hanging.
void give_up_at_notice(const char* text)
{
    if (text) test_console_feed_keys("q");
}

enum class FarEnd { native, vorlink64 };

// The far end of a restore onto `blank`: the built-in one on a thread, or
// vorlink64 on the emulated C64 whose drive's disk is the file `disk_path`.
struct RestoreFarEnd {
    RestoreFarEnd(FarEnd kind, const std::vector<uint8_t>& blank, const std::string& disk_path,
                  const std::string& log_path)
        : disk_path(disk_path)
    {
        if (kind == FarEnd::native) native = std::make_unique<FarEndThread>(blank, "", 1, log_path);
        else emulated = std::make_unique<EmulatedFarEnd>(disk_path, log_path);
    }
    // Ends the far end: the disk as its drive left it.
    std::vector<uint8_t> end()
    {
        std::vector<uint8_t> disk;
        if (native) {
            disk = native->disk();
            id1 = native->drive().disk.header_id[0];
            id2 = native->drive().disk.header_id[1];
            native.reset();
        } else {
            emulated.reset();
            const std::string bytes = read_file(disk_path);
            disk.assign(bytes.begin(), bytes.end());
        }
        return disk;
    }

    std::string disk_path;
    std::unique_ptr<FarEndThread> native;
    std::unique_ptr<EmulatedFarEnd> emulated;
    int id1 = -1, id2 = -1;  // the ID the built-in far end's drive took
};

// A stall of 5 s gives the restore up (see give_up_at_notice).
LinkWatch stall_watch()
{
    LinkWatch watch;
    watch.show_notice = give_up_at_notice;
    watch.stall_seconds = 5;
    return watch;
}

struct GlitchCase {
    FarEnd far_end;
    Moment moment;
};

void PrintTo(const GlitchCase& c, std::ostream* os)
{
    *os << (c.far_end == FarEnd::native ? "native " : "vorlink64 ") << c.moment.name;
}

class RestoreGlitch : public ::testing::TestWithParam<GlitchCase> {
protected:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
    }
    void TearDown() override
    {
        test_cable_reset();
        test_console_reset();
    }
    TempDir dir;
};

// What a restore with a glitch at the PC's write `target` gave.
struct GlitchRun {
    int result = -1;
    bool given_up = false;
    int glitched_value = -1;
    bool read_glitched = false;
    std::string summary;
    bool disk_is_image = false;
    std::vector<std::string> log;
    int id1 = -1, id2 = -1;  // the ID the built-in far end's drive took
};

GlitchRun restore_with_glitch(const TempDir& dir, FarEnd far_end, long target, long read_after = -1)
{
    GlitchRun run;
    const std::vector<uint8_t> image = patterned_disk();
    const std::vector<uint8_t> blank = D64Builder("BLANK", "BL").image();
    const std::string base = dir.file("IMAGE");
    write_file(base + ".D64", as_string(image));
    const std::string disk_path = dir.file("drive.d64");
    write_file(disk_path, as_string(blank));
    const std::string log_path = dir.file("c64.log");
    std::remove(log_path.c_str());

    if (far_end == FarEnd::vorlink64 && !file_exists(kit_program("vorlink64.prg"))) {
        // Without it the synchronisation below would wait for ever.
        ADD_FAILURE() << "no " << kit_program("vorlink64.prg");
        return run;
    }
    RestoreFarEnd far(far_end, blank, disk_path, log_path);

    LinkWatch watch = stall_watch();
    Joyconnection j(kTestPortBase);
    j.watch = &watch;
    j.init();
    GlitchTap tap;
    tap.target = target;
    tap.read_after = read_after;
    test_cable_tap([&tap](CableRegisters* cable, uint8_t value) { tap.write(cable, value); });
    test_cable_read_tap([&tap](uint8_t status) { return tap.read(status); });
    {
        WaitScript keys({base + "\r", " ", " "});
        run.result = putdisk(j);
        if (keys.waits().size() == 3) run.summary = keys.waits()[2].status();
    }
    test_cable_tap(nullptr);
    test_cable_read_tap(nullptr);
    run.given_up = watch.given_up;
    run.read_glitched = tap.read_glitched;
    run.glitched_value = tap.glitched_value;

    run.disk_is_image = far.end() == image;
    run.id1 = far.id1;
    run.id2 = far.id2;
    run.log = read_log_lines(log_path);
    return run;
}

TEST_P(RestoreGlitch, DiskComesOutAsTheImage)
{
    const GlitchCase& c = GetParam();
    const bool reads = c.moment.side == Side::pc_reads;
    // The PC reads the last nibble once it has echoed the first.
    const long at = moment_write(c.moment);
    const GlitchRun run = reads ? restore_with_glitch(dir, c.far_end, -1, at) : restore_with_glitch(dir, c.far_end, at);
    EXPECT_EQ(run.glitched_value, echo_written(c.moment.nibble)) << "the glitch missed its moment";
    if (reads) {
        EXPECT_TRUE(run.read_glitched);
    }
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(run.given_up);
    EXPECT_TRUE(std::regex_match(run.summary, std::regex(R"(Restore IMAGE: 683 ok 0 other \d+s \[any key\])")))
        << run.summary;
    EXPECT_TRUE(run.disk_is_image) << "the disk differs from the image";
    if (c.far_end == FarEnd::native) {
        EXPECT_GE(log_count(run.log, "sync"), 2) << "the glitch never made the far end synchronise";
        EXPECT_EQ(run.id1, kDefaultId1);
        EXPECT_EQ(run.id2, kDefaultId2);
    } else {
        const std::string format = std::string("format with ID ") + char(kDefaultId1) + char(kDefaultId2);
        EXPECT_EQ(log_count(run.log, format), 1) << "the disk was not formatted once with the pair's ID";
    }
}

// A pair whose two ID bytes are equal, a q that stops the restore before
// track 1, and the PC's echo of the reply to the first ID byte reaching the
// far end wrong: the far end takes the second ID byte (the same value) for
// the first again, and the stop byte for the second. The stop must not be
// lost: a restore started next writes the whole disk.
class StopAfterEqualIds : public RestoreGlitch {};

TEST_P(StopAfterEqualIds, TheNextRestoreWritesTheDisk)
{
    const FarEnd far_end = GetParam().far_end;
    const std::vector<uint8_t> image = patterned_disk();
    const std::vector<uint8_t> blank = D64Builder("BLANK", "BL").image();
    const std::string base = dir.file("IMAGE");
    write_file(base + ".D64", as_string(image));
    write_file(base + ".Q64", default_q64(image, 'Q', 'Q'));
    const std::string disk_path = dir.file("drive.d64");
    write_file(disk_path, as_string(blank));
    const std::string log_path = dir.file("c64.log");
    if (far_end == FarEnd::vorlink64 && !file_exists(kit_program("vorlink64.prg"))) {
        FAIL() << "no " << kit_program("vorlink64.prg");
    }
    RestoreFarEnd far(far_end, blank, disk_path, log_path);

    LinkWatch watch = stall_watch();
    Joyconnection j(kTestPortBase);
    j.watch = &watch;
    j.init();
    GlitchTap tap;
    tap.target = kCommandWrites + kByteBlockAfterReceive - 1;
    // The q comes once the PC has synchronised again after the glitch and
    // sends the second ID byte again (its first nibble, 0x05 of 'Q', right
    // after the 26 that confirmed the sweep), so that it stops the restore
    // before track 1 rather than end a sweep. The sweep takes three passes:
    // the first two each read one echo wrong, as from a far end that lost
    // its core for a millisecond (a pass that ended in 26 or had 26 in it
    // is no synchronisation yet).
    bool q_fed = false;
    int last_value = -1;
    test_cable_tap([&](CableRegisters* cable, uint8_t value) {
        tap.write(cable, value);
        const int before = last_value;
        last_value = value;
        if (tap.count <= tap.target + 1 || q_fed) return;
        if (before == kLinkSweepConfirm && value == ('Q' >> 4)) {
            test_console_feed_keys("q");
            q_fed = true;
        }
    });
    int passes_spoiled = 0;
    test_cable_read_tap([&](uint8_t status) {
        if (tap.count <= tap.target + 1 || passes_spoiled == 2 || last_value != 3) return status;
        passes_spoiled++;
        return uint8_t(status ^ 0x08);
    });
    std::string stopped, restored;
    {
        WaitScript keys({base + "\r", " ", " "});
        EXPECT_EQ(putdisk(j), 255);
        if (keys.waits().size() == 3) stopped = keys.waits()[2].status();
    }
    test_cable_tap(nullptr);
    test_cable_read_tap(nullptr);
    EXPECT_EQ(tap.glitched_value, echo_written(Nibble::last)) << "the glitch missed its moment";
    EXPECT_EQ(passes_spoiled, 2);
    EXPECT_TRUE(q_fed) << "the PC never synchronised after the glitch";
    EXPECT_EQ(stopped, "Restore IMAGE: stopped by q [any key]");
    {
        WaitScript keys({base + "\r", " ", " "});
        EXPECT_EQ(putdisk(j), 0);
        if (keys.waits().size() == 3) restored = keys.waits()[2].status();
    }
    EXPECT_FALSE(watch.given_up) << "the far end lost the stop and never answered again";
    EXPECT_TRUE(std::regex_match(restored, std::regex(R"(Restore IMAGE: 683 ok 0 other \d+s \[any key\])")))
        << restored;
    const std::vector<uint8_t> disk = far.end();
    if (far_end == FarEnd::native) {
        EXPECT_EQ(far.id1, 'Q');
        EXPECT_EQ(far.id2, 'Q');
    } else {
        EXPECT_EQ(log_count(read_log_lines(log_path), "format with ID QQ"), 1);
    }
    // The drive's format writes the pair's ID into the BAM; the rest is the image.
    EXPECT_TRUE(disk == image) << "the disk differs from the image";
}

INSTANTIATE_TEST_SUITE_P(FarEnds, StopAfterEqualIds,
                         ::testing::Values(GlitchCase{FarEnd::native, {}}, GlitchCase{FarEnd::vorlink64, {}}),
                         [](const auto& info) {
                             return std::string(info.param.far_end == FarEnd::native ? "Native" : "Vorlink64");
                         });

const Moment kMoments[] = {
    {"RecordReplyFirstNibble", Block::record, 1, 5, Nibble::first, Side::pc_echo},
    {"RecordReplyLastNibble", Block::record, 1, 5, Nibble::last, Side::pc_echo},
    {"FirstRecordReplyLastNibble", Block::record, 2, 0, Nibble::last, Side::pc_echo},
    {"TrackLastRecordReplyFirstNibble", Block::record, 1, 20, Nibble::first, Side::pc_echo},
    {"TrackLastRecordReplyLastNibble", Block::record, 1, 20, Nibble::last, Side::pc_echo},
    {"GoOnReplyFirstNibble", Block::go_on, 2, 0, Nibble::first, Side::pc_echo},
    {"GoOnReplyLastNibble", Block::go_on, 2, 0, Nibble::last, Side::pc_echo},
    {"FirstGoOnReplyLastNibble", Block::go_on, 1, 0, Nibble::last, Side::pc_echo},
    {"FirstIdByteReplyLastNibble", Block::id1, 1, 0, Nibble::last, Side::pc_echo},
    {"SecondIdByteReplyLastNibble", Block::id2, 1, 0, Nibble::last, Side::pc_echo},
    {"RecordReplyReadWrong", Block::record, 1, 5, Nibble::first, Side::pc_reads},
    {"TrackLastRecordReplyReadWrong", Block::record, 1, 20, Nibble::first, Side::pc_reads},
    {"GoOnReplyReadWrong", Block::go_on, 2, 0, Nibble::first, Side::pc_reads},
};

std::vector<GlitchCase> all_cases()
{
    std::vector<GlitchCase> cases;
    for (FarEnd f : {FarEnd::native, FarEnd::vorlink64})
        for (const Moment& m : kMoments) cases.push_back({f, m});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Moments, RestoreGlitch, ::testing::ValuesIn(all_cases()), [](const auto& info) {
    return std::string(info.param.far_end == FarEnd::native ? "Native" : "Vorlink64") + info.param.moment.name;
});

}  // namespace

