// The disk restore: sends an image pair to the C64 track by track, showing
// each sector's status character on the track map in high intensity as its
// record goes out. After each track the C64 reports whether it wrote it;
// a failed write is answered with Retry, Ignore or Quit on row 1. However
// it ends, the map stays and the status line says how it went until a key.
#include <cstdio>

#include "image/c64diskfile.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "platform/console.h"
#include "vorlink/operations.h"
#include "vorlink/status_line.h"
#include "vorlink/summary.h"
#include "vorlink/trackmap.h"

namespace {

constexpr unsigned char kRestoreCommand = 'M';
constexpr unsigned char kRetry = 'R';
constexpr unsigned char kIgnore = 'I';
constexpr unsigned char kQuit = 'Q';
constexpr unsigned char kWritten = 0x00;

constexpr int kGaveUp = 1;          // no file chosen, or Quit after a write error
constexpr int kNoDisk = -1;         // q at the disk prompt
constexpr int kStopped = 255;       // q between tracks; its low byte is the stop byte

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

bool send_track(Joyconnection& joy, int tr, uint8_t* dbuffer, OperationTally& tally)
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
    }
    con_normvideo();
    return sent;
}

// Asks on row 1 what to do about a track the C64 could not write; returns
// the reply byte. Row 1 is left blank. The end of input answers Quit.
unsigned char ask_after_write_error(int tr)
{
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
    return reply;
}

// Tracks the user let go unwritten, for the summary.
struct IgnoredTracks {
    int count = 0;
    int last = 0;
};

// The write status exchange of one track: it ends only when the C64
// reports the track written (or ignored, or the restore quit). Returns
// kGaveUp when the user chose Quit, kStopped when the user gave up on a
// quiet C64, else 0.
int settle_track(Joyconnection& joy, int tr, IgnoredTracks& ignored)
{
    int abort = 0;
    unsigned char last_reply = 0;
    for (;;) {
        unsigned char status = 0;
        if (!receive_byte(joy, status)) return kStopped;
        if (status == kWritten) {
            if (last_reply == kIgnore) {
                ignored.count++;
                ignored.last = tr;
            }
            return abort;
        }
        last_reply = ask_after_write_error(tr);
        if (last_reply == kQuit) abort = kGaveUp;
        if (!send_byte(joy, last_reply)) return kStopped;
    }
}

// 'M', the disk ID, then per track the go-on byte, the records and the
// write status exchange. A C64 the user gave up on ends it as a stop
// between tracks would.
int send_disk(Joyconnection& joy, c64diskfile& cf, OperationTally& tally, IgnoredTracks& ignored)
{
    uint8_t id1 = 0, id2 = 0;
    cf.getid(id1, id2);
    joy.awaiting(C64Task::answering);
    if (!send_byte(joy, kRestoreCommand) || !send_byte(joy, id1) || !send_byte(joy, id2)) return kStopped;
    uint8_t dbuffer[kTrackBufferSize];
    int abort = 0;
    for (int tr = kFirstTrack; tr <= kLastTrack && abort == 0; tr++) {
        if (stop_requested()) abort = kStopped;
        joy.awaiting(C64Task::writing_track, tr);
        if (!send_byte(joy, uint8_t(abort & 0xFF))) abort = kStopped;
        if (abort != 0) break;
        cf.gettrack(tr, dbuffer);
        if (!send_track(joy, tr, dbuffer, tally)) return kStopped;
        abort = settle_track(joy, tr, ignored);
    }
    return abort;
}

}  // namespace

int putdisk(Joyconnection joy)
{
    c64diskfile cf(READ);
    setupscreen();
    // The restore writes 35 tracks; an image of 40 or 42 is refused whole.
    int abort = setupfile(cf, kLastTrack);
    if (abort == kGaveUp) return abort;
    abort = disk_prompt();
    OperationTally tally;
    IgnoredTracks ignored;
    if (abort == 0) abort = send_disk(joy, cf, tally, ignored);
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
    case kGaveUp: std::snprintf(outcome, sizeof outcome, "quit after error"); break;
    default: std::snprintf(outcome, sizeof outcome, "stopped by q"); break;
    }
    show_summary("Restore", cf.fnamed64, outcome);
    return abort;
}
