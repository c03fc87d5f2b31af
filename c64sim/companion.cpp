// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/companion.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "c64sim/dos_client.h"
#include "c64sim/wire.h"
#include "cable/cable.h"
#include "drive/drive1541.h"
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
constexpr int kSliceMs = 20;         // how long a wait for the drive goes without looking at the stop
constexpr uint8_t kRetry = kLinkRetry;
constexpr uint8_t kIgnore = kLinkIgnore;
constexpr uint8_t kQuit = kLinkQuit;

struct Session {
    Wire wire;
    DosClient dos;
    const CompanionOptions& options;
    int retries = 1;         // read attempts per sector, as the PC's menu shows them
    bool formatted = false;  // the restore in hand has formatted the disk
    int paused = 0;          // sectors held up so far by the pause per sector
};

// The drive's time on its last calls passes, at the real speed only, in
// slices so that a stop is seen within one.
void drive_time(Session& s)
{
    const uint64_t us = s.dos.busy_us;
    s.dos.busy_us = 0;
    if (!s.options.drive_real_time) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (!(s.wire.stop && s.wire.stop->load())) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - now, std::chrono::milliseconds(kSliceMs)));
    }
}

// The drive's message in the log when it is not OK, as the C64's screen
// shows it.
void tell_drive_error(Session& s)
{
    if (s.dos.error != 0) sim_log_line(s.options.log, "drive says %s", s.dos.message.c_str());
}

// I, and what the drive answered when it is not OK (the disk's directory
// track could not be read: the drive keeps the ID it had).
void initialise(Session& s)
{
    dos_initialise(s.dos);
    drive_time(s);
    tell_drive_error(s);
}

// The read retries, 1 or 5, set in the drive. It never bumps its head
// against the stop; with 1 it tries once on the track (no head offsets),
// with 5 five times on it and five times at each of the four head offsets.
void set_retries(Session& s, int retries)
{
    s.retries = retries;
    dos_set_retries(s.dos, retries == 1 ? uint8_t(kRetryNoBump | kRetryNoOffsets | 1) : uint8_t(kRetryNoBump | retries));
    drive_time(s);
    sim_log_line(s.options.log, "read retries now %d", retries);
}

// The record of track t, sector s as the drive reads it: the status
// character of the read, marker 7, the data (the decoded bytes or the fill
// after an error) and their exclusive-or.
void read_record(Session& s, int track, int sector, uint8_t* record)
{
    dos_read_sector(s.dos, track, sector, record + kRecordData);
    drive_time(s);
    if (s.dos.error != 0) tell_drive_error(s);
    record[kRecordTrack] = uint8_t(track);
    record[kRecordSector] = uint8_t(sector);
    record[kRecordStatus] = s.dos.status_char;
    record[kRecordMarker] = kDefaultMarker;
    record[kRecordChecksum] = sector_checksum(record + kRecordData);
}

void sector_pause(Session& s)
{
    if (s.options.sector_delay_ms <= 0) return;
    if (s.options.sector_delay_blocks > 0 && s.paused >= s.options.sector_delay_blocks) return;
    s.paused++;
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
        read_record(s, track, sector, record);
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
    initialise(s);
    dos_read_id(s.dos);
    drive_time(s);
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
    Step r = send_byte_block(s, s.dos.id[0]);
    if (r == kDone) r = send_byte_block(s, s.dos.id[1]);
    if (r == kDone) sim_log_line(s.options.log, "backup complete");
    return r;
}

// Writes a track, formatting the disk with the pair's ID first the first
// time, or reports why not: 0, or the drive's number for the first failure
// (a write-error fault fails the track's writes, after the format, as a
// verify error would).
uint8_t write_track(Session& s, int track, const uint8_t* records, const uint8_t* id)
{
    if (!s.formatted) {
        sim_log_line(s.options.log, "formatting the disk");
        dos_format(s.dos, id[0], id[1]);
        drive_time(s);
        if (s.dos.error != 0) {
            tell_drive_error(s);
            sim_log_line(s.options.log, "write track %d failed: error %d", track, s.dos.error);
            return uint8_t(s.dos.error);
        }
        s.formatted = true;
    }
    if (fault_track_write_fails(s.options.dice, track)) {
        sim_log_line(s.options.log, "write track %d failed (fault)", track);
        return kWriteError;
    }
    int failure = 0;
    for (int sector = 0; sector < calcsectors(track); sector++) {
        dos_write_sector(s.dos, track, sector, records + sector * kRecordSize + kRecordData);
        drive_time(s);
        if (s.dos.error != 0 && failure == 0) {
            failure = s.dos.error;
            tell_drive_error(s);
        }
    }
    if (failure != 0) {
        sim_log_line(s.options.log, "write track %d failed: error %d", track, failure);
        return uint8_t(failure);
    }
    sim_log_line(s.options.log, "write track %d ok", track);
    return kWritten;
}

// The write status exchange: after an error the PC answers Retry, Ignore or
// Quit and waits for a further status, until one is 0. Sets `quit` when the
// PC quit.
Step settle_track(Session& s, int track, const uint8_t* records, const uint8_t* id, bool& quit)
{
    static const uint8_t answers[] = {kRetry, kIgnore, kQuit};
    uint8_t status = write_track(s, track, records, id);
    for (;;) {
        Step r = send_byte_block(s, status);
        if (r != kDone || status == kWritten) return r;
        uint8_t answer = 0;
        r = wire_receive_answer(s.wire, answer, answers, 3);
        if (r != kDone) return r;
        if (answer == kRetry) {
            status = write_track(s, track, records, id);
        } else if (answer == kIgnore) {
            sim_log_line(s.options.log, "track %d ignored", track);
            s.formatted = true;  // a format the person chose to pass over is not tried again
            status = kWritten;
        } else if (answer == kQuit) {
            sim_log_line(s.options.log, "restore quit at track %d", track);
            s.formatted = true;
            quit = true;
            status = kWritten;
        }
    }
}

Step run_restore(Session& s)
{
    // The disk is formatted with the ID when the first track is written,
    // so that a restore that ends before any write leaves the disk as it was.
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
    s.formatted = false;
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
        bool quit = false;
        r = settle_track(s, track, store.records, id, quit);
        if (r != kDone || quit) return r;
    }
    // The drive still holds the BAM of its format: it reads the restored
    // one now, so that what comes next goes by it.
    initialise(s);
    sim_log_line(s.options.log, "restore complete");
    return kDone;
}

Step run_directory(Session& s)
{
    bool go_on = false;
    Step r = receive_go_on(s, go_on);
    if (r != kDone || !go_on) return r;
    initialise(s);
    return send_track(s, kDirectoryTrack);
}

Step run_command(Session& s, uint8_t command)
{
    switch (command) {
    case kBackup: return run_backup(s);
    case kRestore: return run_restore(s);
    case kDirectory: return run_directory(s);
    case kToggleRetries:
        set_retries(s, s.retries == 1 ? 5 : 1);
        return kDone;
    default:
        sim_log_line(s.options.log, "unknown command %02x", command);
        return kDone;
    }
}

void log_drive_line(void* context, const char* text)
{
    sim_log_line(static_cast<SimLog*>(context), "drive: %s", text);
}

void wait_for_stop(const std::atomic<bool>& stop)
{
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

void companion_run(CableRegisters* cable, Drive1541* drive, const CompanionOptions& options,
                   const std::atomic<bool>& stop)
{
    if (options.dice && options.dice->config.silent) {
        wait_for_stop(stop);
        return;
    }
    Session s{Wire{}, DosClient{}, options};
    s.dos.drive = drive;
    if (drive && options.log && options.drive_lines) drive->log = DriveLog{log_drive_line, options.log};
    wire_attach(s.wire, cable, &stop);
    // It answers each write as it reads it and makes no glitches: the PC's
    // pauses end as it waits again, and its holds at once.
    cable_far_flags(cable, kCableFarGlitchFree);
    s.wire.dice = options.dice;
    s.wire.log = options.log;
    // As vorlink64 starts: the drive's channels open, one read attempt.
    dos_open(s.dos);
    drive_time(s);
    tell_drive_error(s);
    set_retries(s, 1);
    const WireResult synced = wire_sync(s.wire, true);
    if (synced != WireResult::ok) {
        dos_close(s.dos);
        return;
    }
    for (;;) {
        // A command that ended the last operation early runs at once.
        uint8_t command = 0;
        if (!wire_take_command(s.wire, command)) {
            wire_end_operation(s.wire);
            const WireResult r = wire_receive_block(s.wire, &command, 1);
            if (r == WireResult::stopped) return;
            if (r != WireResult::ok) continue;
        }
        if (run_command(s, command) == WireResult::stopped) break;
    }
    dos_close(s.dos);
}
