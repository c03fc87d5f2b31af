// SPDX-License-Identifier: GPL-3.0-or-later
// The disk restore: sends an image pair to the C64 track by track, showing
// each sector's status character on the track map in high intensity as its
// record goes out. After each track the C64 reports whether it wrote it;
// a failed write is answered with Retry, Ignore or Quit on row 1. However
// it ends, the map stays and the status line says how it went until a key.
#include <cstdio>

#include "image/c64diskfile.h"
#include "image/geometry.h"
#include "image/sector_status.h"
#include "link/joyconnection.h"
#include "link/protocol.h"
#include "platform/console.h"
#include "vorlink/operation_result.h"
#include "vorlink/operations.h"
#include "vorlink/progress.h"
#include "vorlink/status_line.h"
#include "vorlink/summary.h"
#include "vorlink/trackmap.h"

namespace {

constexpr unsigned char kRestoreCommand = kCommandRestore;
constexpr unsigned char kRetry = kLinkRetry;
constexpr unsigned char kIgnore = kLinkIgnore;
constexpr unsigned char kQuit = kLinkQuit;
constexpr unsigned char kWritten = kLinkWritten;

constexpr int kGaveUp = kOperationGaveUp;
constexpr int kNoDisk = kOperationNoDisk;
constexpr int kStopped = kOperationStopped;  // q between tracks

constexpr int kPromptColumn = 5;
constexpr int kDiskPromptRow = 10;

// False when the person gave up on a quiet C64.
bool send_byte(Joyconnection& joy, unsigned char value)
{
    return joy.putblock(&value, 1) == 0;
}

bool receive_byte(Joyconnection& joy, unsigned char& value)
{
    return joy.getblock(&value, 1) == 0;
}

// Waits for Space (0) or q (kNoDisk); every other key is ignored. The end
// of input counts as q: no key will ever say a disk is in.
int disk_prompt()
{
    con_gotoxy(kPromptColumn, kDiskPromptRow);
    con_puts("Insert Destination disk in the C64 drive (Space)");
    int result = 0;
    for (;;) {
        const int c = con_getkey();
        if (c == ' ') break;
        if (c == 'q' || c == 'Q' || c < 0) {
            result = kNoDisk;
            break;
        }
    }
    con_gotoxy(kPromptColumn, kDiskPromptRow);
    con_clreol();
    return result;
}

// Takes a waiting key; true when it asks to stop (q or Q).
bool stop_requested()
{
    if (!con_kbhit()) return false;
    const int c = con_getkey();
    return c == 'q' || c == 'Q';
}

bool send_track(Joyconnection& joy, int tr, uint8_t* dbuffer, OperationTally& tally, TransferProgress& progress)
{
    con_highvideo();
    bool sent = true;
    for (int s = 0; s < calcsectors(tr) && sent; s++) {
        uint8_t* record = dbuffer + s * kRecordSize;
        sent = joy.putblock(record, kRecordSize) == 0;
        if (!sent) break;
        tally_status(tally, record[kRecordStatus]);
        con_gotoxy(map_column(record[kRecordTrack]), map_row(record[kRecordSector]));
        con_putch(record[kRecordStatus]);
        progress_sector(progress);
    }
    con_normvideo();
    return sent;
}

// Says on the status line why the track was not written: the C64 sends the
// drive's error number as the write status.
void show_drive_error(unsigned char status)
{
    const uint8_t code = status_of_dos_error(status);
    if (code == kStatusOtherError) status_line_show("drive: error %d", status);
    else status_line_show("drive: %d, %s", status, status_meaning(code));
}

// Asks on row 1 what to do about a track the C64 could not write; returns
// the reply byte. Row 1 and the status line are left blank. The end of
// input answers Quit.
unsigned char ask_after_write_error(int tr, unsigned char status)
{
    show_drive_error(status);
    con_gotoxy(1, 1);
    con_showcursor();
    con_printf("Error writing track %d. Retry,Ignore or Quit ? ", tr);
    unsigned char reply = 0;
    while (reply == 0) {
        const int c = con_getkey();
        if (c < 0) {
            reply = kQuit;
            break;
        }
        switch (c) {
        case 'R':
        case 'r': reply = kRetry; break;
        case 'i':
        case 'I': reply = kIgnore; break;
        case 'q':
        case 'Q': reply = kQuit; break;
        default: break;
        }
    }
    con_gotoxy(1, 1);
    con_clreol();
    con_hidecursor();
    status_line_clear();
    return reply;
}

// Tracks the user let go unwritten, for the summary.
struct IgnoredTracks {
    int count = 0;
    int last = 0;
};

// A track left unwritten (Ignore, Quit) shows on the map with the status of
// the drive's last error, in normal intensity: not as the written sectors.
void mark_unwritten(int tr, unsigned char status)
{
    for (int s = 0; s < calcsectors(tr); s++) {
        con_gotoxy(map_column(tr), map_row(s));
        con_putch(status_of_dos_error(status));
    }
}

// The write status exchange of one track: it ends only when the C64
// reports the track written (or ignored, or the restore quit). Returns
// kGaveUp when the user chose Quit, kStopped when the user gave up on a
// quiet C64, else 0.
int settle_track(Joyconnection& joy, int tr, IgnoredTracks& ignored)
{
    int abort = 0;
    unsigned char last_reply = 0, last_error = 0;
    // The C64 formats the disk before it writes the first track.
    if (tr == kFirstTrack) joy.awaiting(C64Task::formatting_disk);
    for (;;) {
        unsigned char status = 0;
        if (!receive_byte(joy, status)) return kStopped;
        joy.awaiting(C64Task::writing_track, tr);
        if (status == kWritten) {
            if (last_reply == kIgnore) {
                ignored.count++;
                ignored.last = tr;
            }
            if (last_reply == kIgnore || last_reply == kQuit) mark_unwritten(tr, last_error);
            return abort;
        }
        last_error = status;
        last_reply = ask_after_write_error(tr, status);
        if (last_reply == kQuit) abort = kGaveUp;
        if (!send_byte(joy, last_reply)) return kStopped;
    }
}

// 'M', the disk ID, then per track the go-on byte, the records and the
// write status exchange. A C64 the user gave up on ends it as a stop
// between tracks would.
int send_disk(Joyconnection& joy, c64diskfile& cf, OperationTally& tally, IgnoredTracks& ignored, int& last_track)
{
    uint8_t id1 = 0, id2 = 0;
    cf.getid(id1, id2);
    joy.awaiting(C64Task::answering);
    if (!send_byte(joy, kRestoreCommand) || !send_byte(joy, id1) || !send_byte(joy, id2)) return kStopped;
    uint8_t dbuffer[kTrackBufferSize];
    TransferProgress progress;
    int abort = 0;
    for (int tr = kFirstTrack; tr <= kLastTrack && abort == 0; tr++) {
        if (stop_requested()) abort = kStopped;
        joy.awaiting(C64Task::writing_track, tr);
        if (!send_byte(joy, uint8_t(abort & 0xFF))) abort = kStopped;
        if (abort != 0) break;
        cf.gettrack(tr, dbuffer);
        progress_track(progress, tr);
        if (!send_track(joy, tr, dbuffer, tally, progress)) return kStopped;
        last_track = tr;
        abort = settle_track(joy, tr, ignored);
        mend_title();
        progress_track_done(progress);
    }
    return abort;
}

// After Quit: the track that failed and every later one are as they were,
// and so are the tracks ignored before ("10-35 unwritten", "5, 10-35
// unwritten", "10-35 +2 unwritten"); short, for the status line.
void format_quit(char* out, int size, int quit_track, const IgnoredTracks& ignored)
{
    char tracks[24];
    if (quit_track < kLastTrack) std::snprintf(tracks, sizeof tracks, "%d-%d", quit_track, kLastTrack);
    else if (ignored.count == 0) std::snprintf(tracks, sizeof tracks, "track %d", quit_track);
    else std::snprintf(tracks, sizeof tracks, "%d", quit_track);
    if (ignored.count == 0) std::snprintf(out, size_t(size), "%s unwritten", tracks);
    else if (ignored.count == 1) std::snprintf(out, size_t(size), "%d, %s unwritten", ignored.last, tracks);
    else std::snprintf(out, size_t(size), "%s +%d unwritten", tracks, ignored.count);
}

}  // namespace

int putdisk(Joyconnection joy)
{
    c64diskfile cf(READ);
    setupscreen();
    // The restore writes 35 tracks; an image of 40 or 42 is refused whole,
    // and so is one whose disk ID the drive's format cannot take.
    int abort = setupfile_for_restore(cf);
    if (abort == kGaveUp) return abort;
    abort = disk_prompt();
    OperationTally tally;
    IgnoredTracks ignored;
    int last_track = 0;
    if (abort == 0) abort = send_disk(joy, cf, tally, ignored, last_track);
    cf.close(abort);
    char outcome[kStatusWidth + 1];
    switch (abort) {
    case 0:
        // A track the user ignored is not on the disk: the summary says so
        // rather than count its sectors as restored.
        if (ignored.count == 1) std::snprintf(outcome, sizeof outcome, "track %d unwritten", ignored.last);
        else if (ignored.count > 1) std::snprintf(outcome, sizeof outcome, "%d tracks unwritten", ignored.count);
        else format_counts(outcome, sizeof outcome, tally);
        break;
    case kNoDisk: std::snprintf(outcome, sizeof outcome, "no disk"); break;
    case kGaveUp: format_quit(outcome, sizeof outcome, last_track, ignored); break;
    default: std::snprintf(outcome, sizeof outcome, "stopped by q"); break;
    }
    show_summary("Restore", cf.fnamed64, outcome);
    return abort;
}
