// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/companion.h"

#include <chrono>
#include <string>
#include <thread>

#include "c64sim/wire.h"
#include "image/geometry.h"

namespace {

constexpr uint8_t kBackup = kCommandBackup;
constexpr uint8_t kRestore = kCommandRestore;
constexpr uint8_t kDirectory = kCommandDirectory;
constexpr uint8_t kToggleRetries = kCommandRetries;
constexpr uint8_t kGoOn = kLinkGoOn;
constexpr uint8_t kStop = kLinkStop;
constexpr uint8_t kWritten = kLinkWritten;
constexpr uint8_t kWriteError = 25;  // the drive's code for a failed write
constexpr uint8_t kRetry = kLinkRetry;
constexpr uint8_t kIgnore = kLinkIgnore;
constexpr uint8_t kQuit = kLinkQuit;

struct Session {
    Wire wire;
    Drive& drive;
    const CompanionOptions& options;
};

void sector_pause(const Session& s)
{
    if (s.options.sector_delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(s.options.sector_delay_ms));
}

// Every step gives ok to go on; anything else ends the operation in hand
// (stopped: the simulator shuts down; new_command, lost: the wire has found
// the PC starting afresh, see wire.h).
using Step = WireResult;
constexpr Step kDone = WireResult::ok;

Step send_byte_block(Session& s, uint8_t value)
{
    return wire_send_block(s.wire, &value, 1);
}

// The go-on byte before a track: sets `go_on` when it is 0x00. In a restore
// (with the track's store) the track's first record may come in its place,
// once the go-on byte went through but our reply to it did not.
Step receive_go_on(Session& s, bool& go_on, TrackStore* store = nullptr)
{
    static const uint8_t answers[] = {kGoOn, kStop};
    uint8_t value = 0;
    Step r = wire_receive_answer(s.wire, value, answers, 2, store);
    go_on = r == kDone && value == kGoOn;
    return r;
}

// Sends the records of one track, sector 0 first; a "repeat" fault sends a
// record twice in a row. The last sector's record ends the track for the PC,
// so it is never repeated.
Step send_track(Session& s, int track)
{
    uint8_t record[kRecordSize];
    const int sectors = calcsectors(track);
    for (int sector = 0; sector < sectors; sector++) {
        sector_pause(s);
        drive_read_record(s.drive, track, sector, record);
        Step r = wire_send_block(s.wire, record, kRecordSize);
        if (r != kDone) return r;
        if (sector < sectors - 1 && fault_repeat_record(s.options.dice)) {
            sim_log_line(s.options.log, "fault repeat");
            r = wire_send_block(s.wire, record, kRecordSize);
            if (r != kDone) return r;
        }
    }
    return kDone;
}

Step run_backup(Session& s)
{
    for (int track = kFirstTrack; track <= kLastTrack; track++) {
        bool go_on = false;
        Step r = receive_go_on(s, go_on);
        if (r != kDone) return r;
        if (!go_on) {
            sim_log_line(s.options.log, "backup stopped before track %d", track);
            return kDone;
        }
        r = send_track(s, track);
        if (r != kDone) return r;
    }
    Step r = send_byte_block(s, s.drive.id1);
    if (r == kDone) r = send_byte_block(s, s.drive.id2);
    if (r == kDone) sim_log_line(s.options.log, "backup complete");
    return r;
}

// Writes a track, or reports why not. A write-error fault fails the attempt.
uint8_t write_track(Session& s, int track, const uint8_t* records)
{
    if (fault_track_write_fails(s.options.dice, track)) {
        sim_log_line(s.options.log, "write track %d failed (fault)", track);
        return kWriteError;
    }
    std::string error;
    if (!drive_write_track(s.drive, track, records, error)) {
        sim_log_line(s.options.log, "write track %d failed: %s", track, error.c_str());
        return kWriteError;
    }
    sim_log_line(s.options.log, "write track %d ok", track);
    return kWritten;
}

// The write status exchange: after an error the PC answers Retry, Ignore or
// Quit and waits for a further status, until one is 0. Sets `quit` when the
// PC quit.
Step settle_track(Session& s, int track, const uint8_t* records, bool& quit)
{
    static const uint8_t answers[] = {kRetry, kIgnore, kQuit};
    uint8_t status = write_track(s, track, records);
    for (;;) {
        Step r = send_byte_block(s, status);
        if (r != kDone || status == kWritten) return r;
        uint8_t answer = 0;
        r = wire_receive_answer(s.wire, answer, answers, 3);
        if (r != kDone) return r;
        if (answer == kRetry) {
            status = write_track(s, track, records);
        } else if (answer == kIgnore) {
            sim_log_line(s.options.log, "track %d ignored", track);
            status = kWritten;
        } else if (answer == kQuit) {
            sim_log_line(s.options.log, "restore quit at track %d", track);
            quit = true;
            status = kWritten;
        }
    }
}

Step run_restore(Session& s)
{
    // The ID goes to the drive with the first track written, so that a
    // restore that ends before any write leaves the disk as it was.
    // A byte may come in place of the one before it whose reply did not
    // reach the PC (wire.h, rule 9): the second ID byte in place of the
    // first, or track 1's go-on byte in place of the second.
    uint8_t id[2] = {0, 0};
    int go_on_in_hand = -1;
    Step r = wire_receive_block(s.wire, &id[0], 1);
    if (r != kDone) return r;
    if (s.wire.replaced_value >= 0) {
        id[1] = id[0];
        id[0] = uint8_t(s.wire.replaced_value);
    } else {
        r = wire_receive_block(s.wire, &id[1], 1);
        if (r != kDone) return r;
        if (s.wire.replaced_value >= 0) {
            go_on_in_hand = id[1];
            id[1] = uint8_t(s.wire.replaced_value);
        }
    }
    TrackStore store;
    uint8_t record[kRecordSize];
    for (int track = kFirstTrack; track <= kLastTrack; track++) {
        track_store_start(store, track);
        bool go_on = go_on_in_hand == kGoOn;
        if (go_on_in_hand < 0) {
            r = receive_go_on(s, go_on, &store);
            if (r != kDone) return r;
            // Track 1's go-on byte came as the second ID byte, which was the
            // first one's value again: the PC had moved on past the first.
            if (track == kFirstTrack && s.wire.go_on_unseen) {
                sim_log_line(s.options.log, "go-on byte came as the second id byte");
                id[1] = id[0];
            }
        }
        go_on_in_hand = -1;
        if (!go_on) {
            sim_log_line(s.options.log, "restore stopped before track %d", track);
            return kDone;
        }
        // Each record goes into the slot of its own sector as it is
        // accepted; the track is written once every sector has come.
        while (!track_store_complete(store)) {
            r = wire_receive_block(s.wire, record, kRecordSize, &store);
            if (r != kDone) return r;
            sector_pause(s);
        }
        const uint8_t* records = store.records;
        if (track == kFirstTrack) {
            s.drive.id1 = id[0];
            s.drive.id2 = id[1];
        }
        bool quit = false;
        r = settle_track(s, track, records, quit);
        if (r != kDone || quit) return r;
    }
    sim_log_line(s.options.log, "restore complete");
    return kDone;
}

Step run_directory(Session& s)
{
    bool go_on = false;
    Step r = receive_go_on(s, go_on);
    if (r != kDone || !go_on) return r;
    return send_track(s, kDirectoryTrack);
}

Step run_command(Session& s, uint8_t command)
{
    switch (command) {
    case kBackup: return run_backup(s);
    case kRestore: return run_restore(s);
    case kDirectory: return run_directory(s);
    case kToggleRetries:
        s.drive.retries = s.drive.retries == 1 ? 5 : 1;
        sim_log_line(s.options.log, "read retries now %d", s.drive.retries);
        return kDone;
    default:
        sim_log_line(s.options.log, "unknown command %02x", command);
        return kDone;
    }
}

void wait_for_stop(const std::atomic<bool>& stop)
{
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

void companion_run(CableRegisters* cable, Drive& drive, const CompanionOptions& options,
                   const std::atomic<bool>& stop)
{
    if (options.dice && options.dice->config.silent) {
        wait_for_stop(stop);
        return;
    }
    Session s{Wire{}, drive, options};
    wire_attach(s.wire, cable, &stop);
    s.wire.dice = options.dice;
    s.wire.log = options.log;
    if (wire_sync(s.wire, true) != WireResult::ok) return;
    for (;;) {
        // A command that ended the last operation early runs at once.
        uint8_t command = 0;
        if (!wire_take_command(s.wire, command)) {
            wire_end_operation(s.wire);
            const WireResult r = wire_receive_block(s.wire, &command, 1);
            if (r == WireResult::stopped) return;
            if (r != WireResult::ok) continue;
        }
        if (run_command(s, command) == WireResult::stopped) return;
    }
}
