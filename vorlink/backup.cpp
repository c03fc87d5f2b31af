// SPDX-License-Identifier: GPL-3.0-or-later
// The disk backup: receives the disk in the C64's drive track by track into
// a D64/Q64 pair, drawing each sector's status character on the track map
// as its record arrives.
//
// The pair is written under temporary names and takes its final names only
// when the whole disk and its ID are in (c64diskfile.h), so a stopped or
// interrupted backup leaves any old pair of that name as it was. A failed
// write stops the backup at the next track boundary: it never ends looking
// successful with a truncated image. The file and the reason are shown on
// row 1. However it ends, the map stays and the status line says how it
// went until a key.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "image/c64diskfile.h"
#include "image/geometry.h"
#include "image/sector_status.h"
#include "link/joyconnection.h"
#include "link/protocol.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "vorlink/operation_result.h"
#include "vorlink/operations.h"
#include "vorlink/progress.h"
#include "vorlink/record_buffer.h"
#include "vorlink/shorten_path.h"
#include "vorlink/status_line.h"
#include "vorlink/summary.h"
#include "vorlink/trackmap.h"

namespace {

constexpr unsigned char kBackupCommand = kCommandBackup;
constexpr int kStopped = kOperationStopped;
constexpr uint8_t kUnfilledStatus = kStatusMissing;

// Slots that no record fills (the last sector came early) go to the image
// as 256 zero bytes with status "?", never as another track's data.
void clear_track_buffer(RecordBuffer& b)
{
    std::memset(b.records, 0, sizeof b.records);
    for (int n = 0; n < kBackupBufferRecords; n++) record_slot(b, n)[kRecordStatus] = kUnfilledStatus;
    b.stored = 0;
}

void draw_status(const uint8_t* record)
{
    con_gotoxy(map_column(record[kRecordTrack]), map_row(record[kRecordSector]));
    con_putch(record[kRecordStatus]);
}

bool record_acceptable(const unsigned char* record, void* buffer)
{
    return backup_record_acceptable(*static_cast<RecordBuffer*>(buffer), record);
}

// Receives records until one for the track's last sector (or a later one)
// has come, each into the slot of its own sector; a record out of its
// place is refused as a bad block is (record_buffer.h). A dropped repeat
// of the previous track's last record does not end this track: its sector
// number belongs to the track before. False when the person gave up on a
// quiet C64.
bool receive_track(Joyconnection& joy, int tr, RecordBuffer& b, TransferProgress& progress)
{
    clear_track_buffer(b);
    start_backup_track(b, tr);
    uint8_t record[kRecordSize];
    while (!backup_track_done(b)) {
        if (joy.getblock(record, kRecordSize, record_acceptable, &b) != 0) return false;
        if (store_backup_record(b, record)) {
            draw_status(record);
            progress_sector(progress);
        }
    }
    return true;
}

// Takes a waiting key; true when it asks to stop (q or Q).
bool stop_requested()
{
    if (!con_kbhit()) return false;
    const int c = con_getkey();
    return c == 'q' || c == 'Q';
}

bool send_byte(Joyconnection& joy, unsigned char value)
{
    return joy.putblock(&value, 1) == 0;
}

// The exchange after the file prompt: 'S', then per track the go-on byte
// and the track's records, then the disk ID. Returns 0 when all 35 tracks
// and the ID arrived, kStopped when the user or a failed write stopped it,
// or the user gave up on a quiet C64 (which ends it the same way).
int receive_disk(Joyconnection& joy, c64diskfile& cf, OperationTally& tally)
{
    // The track and sector stored last start at 0/0 and are kept from one
    // track to the next.
    RecordBuffer buffer;
    buffer.has_previous = true;
    TransferProgress progress;
    joy.awaiting(C64Task::answering);
    if (!send_byte(joy, kBackupCommand)) return kStopped;
    int abort = 0;
    for (int tr = kFirstTrack; tr <= kLastTrack && abort == 0; tr++) {
        if (stop_requested() || cf.writeerror() != 0) abort = kStopped;
        joy.awaiting(C64Task::reading_track, tr);
        if (!send_byte(joy, uint8_t(abort & 0xFF))) abort = kStopped;
        if (abort != 0) break;
        progress_track(progress, tr);
        if (!receive_track(joy, tr, buffer, progress)) return kStopped;
        mend_title();
        progress_track_done(progress);
        cf.puttrack(tr, buffer.records);
        for (int s = 0; s < calcsectors(tr); s++) tally_status(tally, record_slot(buffer, s)[kRecordStatus]);
    }
    if (abort == 0) {
        joy.awaiting(C64Task::answering);
        uint8_t id1 = 0, id2 = 0;
        if (joy.getblock(&id1, 1) != 0 || joy.getblock(&id2, 1) != 0) return kStopped;
        // A synchronisation during the ID bytes leaves its counter too.
        mend_title();
        cf.putid(id1, id2);
    }
    return abort;
}

// Row 1: which file could not be written and why, shortened at the start
// of the path when it would not fit.
void report_write_failure(c64diskfile& cf)
{
    char after[kConsoleColumns + 1];
    std::snprintf(after, sizeof after, ": %s. Not saved", std::strerror(cf.writeerror()));
    const char before[] = "Error writing ";
    char codes[sizeof cf.fnamed64 * 2], path[kConsoleColumns + 1];
    utf8_text_to_cp437(cf.failedfile(), codes, sizeof codes);
    shorten_path(path, sizeof path, codes, kConsoleColumns - int(sizeof before - 1 + std::strlen(after)));
    con_gotoxy(1, 1);
    con_clreol();
    con_printf("%s%s%s", before, path, after);
}

}  // namespace

int getdisk(Joyconnection joy)
{
    c64diskfile cf(WRITE);
    setupscreen();
    int abort = setupfile(cf);
    if (abort == 1) return abort;
    OperationTally tally;
    abort = receive_disk(joy, cf, tally);
    const bool stopped_by_key = abort != 0 && cf.writeerror() == 0;
    cf.close(abort);
    char outcome[kStatusWidth + 1];
    if (cf.writeerror() != 0) {
        // Also a write that failed in the last track, the ID, a close or a
        // rename: the pair is complete in name only and was not saved.
        abort = kStopped;
        report_write_failure(cf);
        std::snprintf(outcome, sizeof outcome, "write failed");
    } else if (stopped_by_key) {
        std::snprintf(outcome, sizeof outcome, "stopped by q");
    } else {
        format_counts(outcome, sizeof outcome, tally);
    }
    show_summary("Backup", cf.fnamed64, outcome);
    return abort;
}
