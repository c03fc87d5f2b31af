// SPDX-License-Identifier: GPL-3.0-or-later
// Neither end of the cable leaves the other waiting without a word: the
// whole program on the test console, with the far end stopping at a chosen
// exchange (the notice, q, a fresh synchronisation with a new far end), and
// with the PC's program ended at a chosen exchange and started again while
// the simulated C64 goes on (its first operation works). After each, a
// backup is byte for byte the disk in the drive.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/far_end_thread.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"
#include "tests/vorlink/ops_support.h"
#include "tests/vorlink/scripted_c64.h"
#include "tests/vorlink/wait_script.h"
#include "vorlink/menu.h"

namespace {

// The far end's last step may come a moment after the PC's: its log line
// is waited for.
bool log_comes(const std::string& path, const std::string& text)
{
    for (int waited_ms = 0; waited_ms < 5000; waited_ms += 10) {
        if (log_has(read_log_lines(path), text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int run_vorlink()
{
    char name[] = "vorlink";
    char* argv[] = {name, nullptr};
    return vorlink_main(1, argv);
}

// Watches the status line: the first notice of a long wait is kept, and
// answered with q; whether the waiting screen came back after it is noted.
struct NoticeWatcher {
    std::string notice;
    bool waiting_screen_after = false;

    void install()
    {
        test_console_set_present_hook([this] {
            const std::string status = test_console_text(1, 25, 44);
            if (notice.empty() && status.find("q stops") != std::string::npos) {
                notice = status;
                test_console_feed_keys("q");
            }
            if (!notice.empty() && test_console_text(1, 3, 25) == "Waiting for connection...")
                waiting_screen_after = true;
        });
    }
};

class NeverStuckTest : public ::testing::Test {
public:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
        setenv("VORLINK_STALL_SECONDS", "1", 1);
        disk = patterned_disk();
        write_file(dir.file("IMAGE.D64"), as_string(disk));
    }
    void TearDown() override
    {
        unsetenv("VORLINK_STALL_SECONDS");
        test_console_reset();
    }
    bool send_record(Wire& w, int track, int sector)
    {
        uint8_t record[kRecordSize];
        clean_record(disk, track, sector, record);
        return far_send_record(w, record);
    }
    bool send_track(Wire& w, int track, int sectors)
    {
        bool ok = true;
        for (int s = 0; s < sectors && ok; s++) ok = send_record(w, track, s);
        return ok;
    }
    // `drive_disk`: the disk as the drive holds it now (a restore cut short
    // has formatted it and written some tracks); by default the one it began with.
    void expect_backup_of_disk(const std::string& base, const std::vector<uint8_t>* drive_disk = nullptr)
    {
        EXPECT_TRUE(read_file(base + ".D64") == as_string(drive_disk ? *drive_disk : disk))
            << base << ".D64 is not the disk";
    }

    TempDir dir;
    std::vector<uint8_t> disk;
};

// --- The far end stops -----------------------------------------------------

// A far end that plays the companion up to a chosen exchange and then never
// answers again (as a simulator that was killed there).
struct StopMoment {
    const char* name;
    std::vector<std::string> first_keys;  // the operation at whose moment the far end stops
    std::function<bool(NeverStuckTest&, Wire&)> until;
    const char* notice;                   // how the notice begins
    bool first_files_removed;             // a backup's files are gone afterwards
};

void PrintTo(const StopMoment& m, std::ostream* os) { *os << m.name; }

bool take_byte(Wire& w, uint8_t expected)
{
    uint8_t b = 0;
    return far_receive_byte(w, b) && b == expected;
}

class FarEndStops : public NeverStuckTest, public ::testing::WithParamInterface<StopMoment> {};

// The notice names what the C64 was doing; q ends the operation as a stop
// between tracks would (a backup's files removed), vorlink shows its waiting
// screen and synchronises with the new far end at the cable, and the next
// backup is exact.
TEST_P(FarEndStops, NoticeThenQThenTheNextOperationWorks)
{
    const StopMoment& m = GetParam();
    auto stopping = std::make_unique<ScriptedC64>([&](Wire& w) { return m.until(*this, w); });
    std::unique_ptr<FarEndThread> fresh;
    NoticeWatcher watcher;
    watcher.install();
    // The simulator started again makes a new cable, which the
    // synchronisation after q finds.
    test_cable_on_renew([&] {
        if (fresh || watcher.notice.empty()) return;
        stopping.reset();
        fresh = std::make_unique<FarEndThread>(disk);
    });
    std::vector<std::string> keys;
    for (const std::string& k : m.first_keys) keys.push_back(k.size() > 1 ? dir.file(k) : k);  // file names
    if (m.first_keys[0] != "3") keys.push_back(" ");  // the key after a backup's or restore's summary
    keys.insert(keys.end(), {"1", dir.file("AFTER") + "\r", " ", "q"});
    WaitScript script(keys);

    EXPECT_EQ(run_vorlink(), 0);
    EXPECT_EQ(watcher.notice.substr(0, std::string(m.notice).size()), m.notice) << watcher.notice;
    EXPECT_TRUE(watcher.waiting_screen_after);
    EXPECT_TRUE(fresh) << "vorlink never synchronised afresh";
    if (m.first_files_removed) {
        EXPECT_FALSE(file_exists(dir.file("FIRST.D64")));
        EXPECT_FALSE(file_exists(dir.file("FIRST.Q64")));
    }
    fresh.reset();
    expect_backup_of_disk(dir.file("AFTER"));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, FarEndStops,
    ::testing::Values(
        StopMoment{"BackupInsideTrack4",
                   {"1", "FIRST\r"},
                   [](NeverStuckTest& t, Wire& w) {
                       if (!take_byte(w, 'S')) return false;
                       for (int tr = 1; tr <= 3; tr++)
                           if (!take_byte(w, 0x00) || !t.send_track(w, tr, calcsectors(tr))) return false;
                       return take_byte(w, 0x00) && t.send_track(w, 4, 5);
                   },
                   "C64 reading track 4 for ", true},
        StopMoment{"BackupRightAfterTheCommand",
                   {"1", "FIRST\r"},
                   [](NeverStuckTest&, Wire& w) { return take_byte(w, 'S'); },
                   "C64 reading track 1 for ", true},
        StopMoment{"BackupBeforeTheDiskId",
                   {"1", "FIRST\r"},
                   [](NeverStuckTest& t, Wire& w) {
                       if (!take_byte(w, 'S')) return false;
                       for (int tr = kFirstTrack; tr <= kLastTrack; tr++)
                           if (!take_byte(w, 0x00) || !t.send_track(w, tr, calcsectors(tr))) return false;
                       return true;
                   },
                   "C64 has not answered for ", true},
        StopMoment{"RestoreFormattingTheDisk",
                   {"2", "IMAGE\r", " "},
                   [](NeverStuckTest&, Wire& w) {
                       uint8_t b = 0, record[kRecordSize];
                       if (!take_byte(w, 'M') || !far_receive_byte(w, b) || !far_receive_byte(w, b)) return false;
                       if (!take_byte(w, 0x00)) return false;
                       for (int s = 0; s < calcsectors(1); s++)
                           if (wire_receive_block(w, record, kRecordSize) != WireResult::ok) return false;
                       return true;
                   },
                   "C64 formatting the disk for ", false},
        StopMoment{"RestoreWritingTrack2",
                   {"2", "IMAGE\r", " "},
                   [](NeverStuckTest&, Wire& w) {
                       uint8_t b = 0, record[kRecordSize];
                       if (!take_byte(w, 'M') || !far_receive_byte(w, b) || !far_receive_byte(w, b)) return false;
                       for (int tr = 1; tr <= 2; tr++) {
                           if (!take_byte(w, 0x00)) return false;
                           for (int s = 0; s < calcsectors(tr); s++)
                               if (wire_receive_block(w, record, kRecordSize) != WireResult::ok) return false;
                           if (tr == 1 && !far_send_byte(w, 0x00)) return false;
                       }
                       return true;
                   },
                   "C64 writing track 2 for ", false},
        StopMoment{"DirectoryAfterFiveRecords",
                   {"3"},
                   [](NeverStuckTest& t, Wire& w) {
                       return take_byte(w, 'D') && take_byte(w, 0x00) && t.send_track(w, kDirectoryTrack, 5);
                   },
                   "C64 reading directory for ", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The PC's program starts again -----------------------------------------

// What the PC's program did before it ended, exchange by exchange, with the
// simulated C64 answering; the last step may end inside a block.
struct PcStep {
    enum Kind { send, receive_records, send_records, receive, bytes_in, bytes_out } kind;
    int value;  // the byte sent; the records' track; how many bytes
};

struct RestartMoment {
    const char* name;
    const char* faults;
    std::vector<PcStep> before;
    bool first_operation_gets_stuck;  // the far end cannot tell (the restore's disk ID)
};

void PrintTo(const RestartMoment& m, std::ostream* os) { *os << m.name; }

// The PC's side of the steps, on a connection that is never destroyed: a
// program that was killed writes nothing more to the port.
void run_before_restart(const std::vector<uint8_t>& disk, const std::vector<PcStep>& steps)
{
    alignas(Joyconnection) static unsigned char storage[sizeof(Joyconnection)];
    Joyconnection* j = new (storage) Joyconnection(kTestPortBase);
    j->init();
    unsigned char record[kRecordSize];
    for (const PcStep& step : steps) {
        switch (step.kind) {
        case PcStep::send: {
            unsigned char b = (unsigned char)step.value;
            j->putblock(&b, 1);
            break;
        }
        case PcStep::receive: {
            unsigned char b = 0;
            j->getblock(&b, 1);
            break;
        }
        case PcStep::receive_records:
            for (int s = 0; s < calcsectors(step.value); s++) j->getblock(record, kRecordSize);
            break;
        case PcStep::send_records:
            for (int s = 0; s < calcsectors(step.value); s++) {
                clean_record(disk, step.value, s, record);
                j->putblock(record, kRecordSize);
            }
            break;
        case PcStep::bytes_in:
            for (int i = 0; i < step.value; i++) j->getbyte(record[0]);
            break;
        case PcStep::bytes_out:
            for (int i = 0; i < step.value; i++) j->putbyte(0x41);
            break;
        }
    }
}

std::vector<PcStep> whole_backup_tracks(int last)
{
    std::vector<PcStep> v = {{PcStep::send, 'S'}};
    for (int t = 1; t <= last; t++) {
        v.push_back({PcStep::send, 0x00});
        v.push_back({PcStep::receive_records, t});
    }
    return v;
}

std::vector<PcStep> restore_start()
{
    return {{PcStep::send, 'M'}, {PcStep::send, 'P'}, {PcStep::send, '7'}, {PcStep::send, 0x00}};
}

std::vector<PcStep> plus(std::vector<PcStep> v, std::initializer_list<PcStep> more)
{
    v.insert(v.end(), more);
    return v;
}

class PcRestarts : public NeverStuckTest, public ::testing::WithParamInterface<RestartMoment> {};

// The restarted program's first backup works, whatever the far end was in
// the middle of. Only while the restore's disk ID is due can the far end not
// tell the new command from the ID byte: there the first backup meets a
// quiet C64, says so, q synchronises afresh, and the next backup works.
TEST_P(PcRestarts, FirstOperationOfTheNewProgramWorks)
{
    const RestartMoment& m = GetParam();
    // Where the first backup must just work, a notice would mean it hung; the
    // longer threshold keeps a busy machine's pauses from looking like one.
    if (!m.first_operation_gets_stuck) setenv("VORLINK_STALL_SECONDS", "10", 1);
    TempDir logs;
    FarEndThread far(disk, m.faults, 3, logs.file("c64.log"));
    run_before_restart(disk, m.before);

    NoticeWatcher watcher;
    watcher.install();
    // Each backup ends with its summary, which waits for a key.
    std::vector<std::string> keys = {"1", dir.file("FIRST") + "\r", " "};
    if (m.first_operation_gets_stuck) keys.insert(keys.end(), {"1", dir.file("AFTER") + "\r", " "});
    keys.push_back("q");
    WaitScript script(keys);
    EXPECT_EQ(run_vorlink(), 0);

    const std::vector<std::string> log = read_log_lines(logs.file("c64.log"));
    if (m.first_operation_gets_stuck) {
        EXPECT_EQ(watcher.notice.substr(0, 24), "C64 reading track 1 for ") << watcher.notice;
        EXPECT_TRUE(watcher.waiting_screen_after);
        EXPECT_TRUE(log_has(log, "lost place")) << ::testing::PrintToString(log);
        expect_backup_of_disk(dir.file("AFTER"), &far.disk());
    } else {
        EXPECT_EQ(watcher.notice, "") << "the first operation met a quiet C64";
        expect_backup_of_disk(dir.file("FIRST"), &far.disk());
    }
    EXPECT_TRUE(log_comes(logs.file("c64.log"), "backup complete"));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, PcRestarts,
    ::testing::Values(
        RestartMoment{"InsideTheCommand", "", {{PcStep::bytes_out, 1}}, false},
        RestartMoment{"AfterTheRetriesToggle", "", {{PcStep::send, 'T'}}, false},
        RestartMoment{"BackupInsideARecord", "", plus(whole_backup_tracks(12), {{PcStep::send, 0x00}, {PcStep::bytes_in, 100}}), false},
        RestartMoment{"BackupBetweenTracks", "", whole_backup_tracks(5), false},
        RestartMoment{"BackupBeforeTheDiskId", "", whole_backup_tracks(35), false},
        RestartMoment{"RestoreInsideARecord", "", plus(restore_start(), {{PcStep::bytes_out, 50}}), false},
        RestartMoment{"RestoreAtTheWriteStatus", "", plus(restore_start(), {{PcStep::send_records, 1}}), false},
        RestartMoment{"RestoreAtTheAnswerToAWriteError", "write-error=1",
                      plus(restore_start(), {{PcStep::send_records, 1}, {PcStep::receive, 0}}), false},
        RestartMoment{"RestoreBetweenTracks", "", plus(restore_start(), {{PcStep::send_records, 1}, {PcStep::receive, 0}}), false},
        RestartMoment{"DirectoryInsideTheListing", "", {{PcStep::send, 'D'}, {PcStep::send, 0x00}, {PcStep::bytes_in, 100}}, false},
        RestartMoment{"RestoreWaitingForTheDiskId", "", {{PcStep::send, 'M'}}, true},
        RestartMoment{"RestoreBetweenTheIdBytes", "", {{PcStep::send, 'M'}, {PcStep::send, 'P'}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
