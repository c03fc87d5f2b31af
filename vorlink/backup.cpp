// The disk backup: receives the disk in the C64's drive track by track into
// a D64/Q64 pair, drawing each sector's status character on the track map
// as its record arrives.
//
// A failed write to the image files stops the backup at the next track
// boundary and deletes both files: a backup never ends looking successful
// with a truncated image. The file and the reason are shown on row 1.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "image/c64diskfile.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "platform/console.h"
#include "vorlink/operations.h"
#include "vorlink/record_buffer.h"
#include "vorlink/trackmap.h"

namespace {

constexpr unsigned char kBackupCommand = 'S';
constexpr int kStopped = 255;  // its low byte, 0xFF, is the stop byte
constexpr uint8_t kUnfilledStatus = '?';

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

// Receives records until one for the track's last sector (or a later one)
// has come. A dropped repeat of the previous track's last record does not
// end this track: its sector number belongs to the track before. False
// when the person gave up on a quiet C64.
bool receive_track(Joyconnection& joy, int tr, RecordBuffer& b)
{
    const int se = calcsectors(tr);
    clear_track_buffer(b);
    uint8_t record[kRecordSize];
    int sector = 0;
    while (sector < se - 1) {
        if (joy.getblock(record, kRecordSize) != 0) return false;
        draw_status(record);
        if (store_record(b, record)) sector = record[kRecordSector];
    }
    return true;
}

// Takes a waiting key; true when it asks to stop (q or Q).
bool stop_requested()
{
    if (!con_kbhit()) return false;
    const int c = con_getch();
    return c >= 0 && std::tolower(c) == 'q';
}

bool send_byte(Joyconnection& joy, unsigned char value)
{
    return joy.putblock(&value, 1) == 0;
}

// The exchange after the file prompt: 'S', then per track the go-on byte
// and the track's records, then the disk ID. Returns 0 when all 35 tracks
// and the ID arrived, kStopped when the user or a failed write stopped it,
// or the user gave up on a quiet C64 (which ends it the same way).
int receive_disk(Joyconnection& joy, c64diskfile& cf)
{
    // The track and sector stored last start at 0/0 and are kept from one
    // track to the next.
    RecordBuffer buffer;
    buffer.has_previous = true;
    if (!send_byte(joy, kBackupCommand)) return kStopped;
    int abort = 0;
    for (int tr = kFirstTrack; tr <= kLastTrack && abort == 0; tr++) {
        if (stop_requested() || cf.writeerror() != 0) abort = kStopped;
        joy.awaiting(C64Task::reading_track, tr);
        if (!send_byte(joy, uint8_t(abort & 0xFF))) abort = kStopped;
        if (abort != 0) break;
        if (!receive_track(joy, tr, buffer)) return kStopped;
        cf.puttrack(tr, buffer.records);
    }
    if (abort == 0) {
        joy.awaiting(C64Task::answering);
        uint8_t id1 = 0, id2 = 0;
        if (joy.getblock(&id1, 1) != 0 || joy.getblock(&id2, 1) != 0) return kStopped;
        cf.putid(id1, id2);
    }
    return abort;
}

// Row 1: which file could not be written and why; waits for a key.
void report_write_failure(c64diskfile& cf)
{
    con_gotoxy(1, 1);
    con_clreol();
    con_showcursor();
    con_printf("Error writing %s: %s. Image deleted, press a key", cf.failedfile(),
               std::strerror(cf.writeerror()));
    con_getch();
    con_gotoxy(1, 1);
    con_clreol();
    con_hidecursor();
}

}  // namespace

int getdisk(Joyconnection joy)
{
    c64diskfile cf(WRITE);
    setupscreen();
    int abort = setupfile(cf);
    if (abort == 0) abort = receive_disk(joy, cf);
    const bool was_open = abort != 1;
    cf.close(abort);
    if (was_open && cf.writeerror() != 0) {
        // A write that failed in the last track, the ID or the close itself:
        // the files are complete in name only.
        if (abort == 0) {
            std::remove(cf.fnamed64);
            std::remove(cf.fnameq64);
            abort = kStopped;
        }
        report_write_failure(cf);
    }
    return abort;
}
