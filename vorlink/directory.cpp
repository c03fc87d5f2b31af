// SPDX-License-Identifier: GPL-3.0-or-later
// The directory display: the directory of the disk in the C64's drive
// (fetched over the cable) or of a D64 image on the PC, listed from column
// 45 with the disk header, one line per file and the free blocks, pausing
// for a key whenever the rows are full. The status line says when it waits.

#include "image/c64diskfile.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "link/protocol.h"
#include "platform/console.h"
#include "vorlink/operations.h"
#include "vorlink/record_buffer.h"
#include "vorlink/status_line.h"
#include "vorlink/trackmap.h"
#include "image/bam_layout.h"

namespace {

constexpr unsigned char kDirectoryCommand = kCommandDirectory;
constexpr unsigned char kGoOn = kLinkGoOn;

constexpr int kListColumn = 45;
constexpr int kHeaderRow = 1;
constexpr int kFirstEntryRow = 2;
constexpr int kPauseRow = 25;        // a line due here waits for a key first
constexpr int kLastClearedRow = 24;
constexpr int kFirstClearedRow = 3;

// Where the BAM keeps the free counts (4 bytes per track) and the header text.

// A directory sector: a link to the next one, then 8 entries of 32 bytes.
constexpr int kLinkTrack = 0;
constexpr int kLinkSector = 1;
constexpr int kEntriesPerSector = 8;
constexpr int kEntrySize = 32;
constexpr int kEntryType = 2;
constexpr int kEntryName = 5;
constexpr int kEntryNameLength = 16;
constexpr int kEntryBlocks = 30;
constexpr uint8_t kLockedBit = 0x40;

// The walk lists at most this many directory sectors, so that a chain that
// loops ends.
constexpr int kMaxDirectorySectors = 22;

const uint8_t* record_data(const unsigned char* dbuffer, int slot)
{
    return dbuffer + slot * kRecordSize + kRecordData;
}

void print_header(const uint8_t* bam)
{
    con_gotoxy(kListColumn, kHeaderRow);
    con_highvideo();
    con_puts("      ");
    c64puts(bam + kBamNameOffset, kBamHeaderLength);
    con_normvideo();
}

// Waits for any key, then blanks the entry rows below the first one, which
// the next line written there covers. An extended key is one key: its
// second half answers no later wait.
void next_page()
{
    status_line_show("More files follow: press a key");
    con_getkey();
    status_line_clear();
    for (int row = kLastClearedRow; row >= kFirstClearedRow; row--) {
        con_gotoxy(kListColumn, row);
        con_clreol();
    }
}

void print_entry(const uint8_t* entry, int row)
{
    static const char c64filetype[16][4] = {
        "DEL", "SEQ", "PRG", "USR", "REL", "EL?", "EQ?", "RG?",
        "SR?", "EL?", "L??", "Q??", "G?B", "R?L", "L?O", "H?C",
    };
    const uint8_t type = entry[kEntryType];
    const short blocks = short(entry[kEntryBlocks] | (entry[kEntryBlocks + 1] << 8));
    con_gotoxy(kListColumn, row);
    con_printf("%5d ", blocks);
    c64puts(entry + kEntryName, kEntryNameLength);
    con_printf("   %s%c", c64filetype[type & 0x0F], (type & kLockedBit) ? '<' : ' ');
}

// The free sectors of every track but the directory track.
int free_blocks(const uint8_t* bam)
{
    int sum = 0;
    for (int t = kFirstTrack; t <= kLastTrack; t++)
        if (t != kDirectoryTrack) sum += bam[kBamEntrySize * t];
    return sum;
}

}  // namespace

void c64puts(const unsigned char* s, short n)
{
    for (short i = 0; i < n; i++) {
        unsigned char c = s[i];
        if (c == 0xA0) c = ' ';
        else if (c < 0x20) c |= 0x80;
        con_putch(c);
    }
}

void printdir(unsigned char* dbuffer, int filled)
{
    const uint8_t* bam = record_data(dbuffer, kBamSector);
    print_header(bam);
    int row = kFirstEntryRow;
    int track = kDirectoryTrack;
    int sector = kFirstDirectorySector;
    for (int listed = 0; listed < kMaxDirectorySectors && track == kDirectoryTrack; listed++) {
        // A link to a sector that the buffer does not hold ends the walk.
        if (sector >= filled) break;
        const uint8_t* data = record_data(dbuffer, sector);
        track = data[kLinkTrack];
        sector = data[kLinkSector];
        for (int k = 0; k < kEntriesPerSector; k++) {
            if (row == kPauseRow) {
                next_page();
                row = kFirstEntryRow;
            }
            const uint8_t* entry = data + k * kEntrySize;
            if (entry[kEntryType] == 0) continue;
            print_entry(entry, row);
            row++;
        }
    }
    con_gotoxy(kListColumn, row);
    con_printf("%5d BLOCKS FREE.", free_blocks(bam));
    status_line_show("End of listing: press a key");
    con_getkey();
}

void showc64dir(Joyconnection joy)
{
    // Nothing is listed when the user gives up on a quiet C64.
    status_line_show("Reading the directory of the C64's disk");
    unsigned char request = kDirectoryCommand;
    joy.awaiting(C64Task::reading_directory);
    if (joy.putblock(&request, 1) != 0) return;
    request = kGoOn;
    if (joy.putblock(&request, 1) != 0) return;

    // The first record of a listing always goes to slot 0.
    RecordBuffer buffer;
    uint8_t record[kRecordSize];
    const int last_sector = calcsectors(kDirectoryTrack) - 1;
    int sector = 0;
    while (sector < last_sector) {
        if (joy.getblock(record, kRecordSize) != 0) return;
        sector = record[kRecordSector];
        store_record(buffer, record);
    }
    mend_title();
    printdir(buffer.records, buffer.stored);
}

void showc64filedir()
{
    c64diskfile cf(READ);
    setupscreen();
    if (setupfile(cf) != 0) return;
    unsigned char dbuffer[kTrackBufferRecords * kRecordSize];
    cf.positiontr(kDirectoryTrack);
    cf.gettrack(kDirectoryTrack, dbuffer);
    printdir(dbuffer, calcsectors(kDirectoryTrack));
}
