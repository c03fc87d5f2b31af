#include "c64sim/companion.h"

#include <chrono>
#include <string>
#include <thread>

#include "c64sim/wire.h"
#include "image/geometry.h"

namespace {

constexpr uint8_t kBackup = 'S';
constexpr uint8_t kRestore = 'M';
constexpr uint8_t kDirectory = 'D';
constexpr uint8_t kToggleRetries = 'T';
constexpr uint8_t kGoOn = 0x00;
constexpr uint8_t kWritten = 0x00;
constexpr uint8_t kWriteError = 25;  // the drive's code for a failed write
constexpr uint8_t kRetry = 'R';
constexpr uint8_t kIgnore = 'I';
constexpr uint8_t kQuit = 'Q';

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

bool send_byte_block(Session& s, uint8_t value)
{
    return wire_send_block(s.wire, &value, 1) == WireResult::ok;
}

bool receive_byte_block(Session& s, uint8_t& value)
{
    return wire_receive_block(s.wire, &value, 1) == WireResult::ok;
}

// Sends the records of one track, sector 0 first; a "repeat" fault sends a
// record twice in a row. The last sector's record ends the track for the PC,
// so it is never repeated.
bool send_track(Session& s, int track)
{
    uint8_t record[kRecordSize];
    const int sectors = calcsectors(track);
    for (int sector = 0; sector < sectors; sector++) {
        sector_pause(s);
        drive_read_record(s.drive, track, sector, record);
        if (wire_send_block(s.wire, record, kRecordSize) != WireResult::ok) return false;
        if (sector < sectors - 1 && fault_repeat_record(s.options.dice)) {
            sim_log_line(s.options.log, "fault repeat");
            if (wire_send_block(s.wire, record, kRecordSize) != WireResult::ok) return false;
        }
    }
    return true;
}

bool run_backup(Session& s)
{
    for (int track = kFirstTrack; track <= kLastTrack; track++) {
        uint8_t go_on = 0;
        if (!receive_byte_block(s, go_on)) return false;
        if (go_on != kGoOn) {
            sim_log_line(s.options.log, "backup stopped before track %d", track);
            return true;
        }
        if (!send_track(s, track)) return false;
    }
    if (!send_byte_block(s, s.drive.id1) || !send_byte_block(s, s.drive.id2)) return false;
    sim_log_line(s.options.log, "backup complete");
    return true;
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
// Quit and waits for a further status, until one is 0. Returns false when the
// PC quit (or the simulator stops).
bool settle_track(Session& s, int track, const uint8_t* records, bool& quit)
{
    uint8_t status = write_track(s, track, records);
    for (;;) {
        if (!send_byte_block(s, status)) return false;
        if (status == kWritten) return true;
        uint8_t answer = 0;
        if (!receive_byte_block(s, answer)) return false;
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

bool run_restore(Session& s)
{
    uint8_t id1 = 0, id2 = 0;
    if (!receive_byte_block(s, id1) || !receive_byte_block(s, id2)) return false;
    s.drive.id1 = id1;
    s.drive.id2 = id2;
    uint8_t records[kTrackBufferSize];
    for (int track = kFirstTrack; track <= kLastTrack; track++) {
        uint8_t go_on = 0;
        if (!receive_byte_block(s, go_on)) return false;
        if (go_on != kGoOn) {
            sim_log_line(s.options.log, "restore stopped before track %d", track);
            return true;
        }
        for (int sector = 0; sector < calcsectors(track); sector++) {
            if (wire_receive_block(s.wire, records + sector * kRecordSize, kRecordSize) != WireResult::ok)
                return false;
            sector_pause(s);
        }
        bool quit = false;
        if (!settle_track(s, track, records, quit)) return false;
        if (quit) return true;
    }
    sim_log_line(s.options.log, "restore complete");
    return true;
}

bool run_directory(Session& s)
{
    uint8_t go_on = 0;
    if (!receive_byte_block(s, go_on)) return false;
    if (go_on != kGoOn) return true;
    return send_track(s, kDirectoryTrack);
}

bool run_command(Session& s, uint8_t command)
{
    switch (command) {
    case kBackup: return run_backup(s);
    case kRestore: return run_restore(s);
    case kDirectory: return run_directory(s);
    case kToggleRetries:
        s.drive.retries = s.drive.retries == 1 ? 5 : 1;
        sim_log_line(s.options.log, "read retries now %d", s.drive.retries);
        return true;
    default:
        sim_log_line(s.options.log, "unknown command %02x", command);
        return true;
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
        wire_end_operation(s.wire);
        uint8_t command = 0;
        if (!receive_byte_block(s, command)) return;
        if (!run_command(s, command)) return;
    }
}
