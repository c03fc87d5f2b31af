// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabulo/directory_walk.h"

#include "tabulo/blocks.h"
#include "tabulo/entry_text.h"

namespace {

constexpr int16_t kDirectoryTrack = 18;
constexpr int16_t kBamSector = 0;
constexpr int16_t kFirstDirectorySector = 1;

constexpr int kHeaderOffset = 0x90;  // disk name, ID and DOS type in the BAM
constexpr int kHeaderBytes = 23;

constexpr int kEntriesPerSector = 8;
constexpr int kEntryBytes = 32;
constexpr int kEntryType = 2;
constexpr int kEntryName = 5;        // 16 name bytes and the 3 bytes behind them
constexpr int kEntryShownBytes = 19;
constexpr int kEntryBlocksLow = 30;
constexpr int kEntryBlocksHigh = 31;

// Prints the line of the entry at `entry_offset` of directory sector
// `sector`. Returns false when the entry ends the listing: a used entry
// whose first shown byte is 0.
bool list_entry(const DirectoryTrack& track, int sector, int entry_offset, const ListingOut& out)
{
    const uint8_t* entry = track.bytes + sector * kTrackSectorBytes + entry_offset;
    const uint16_t blksize = uint16_t(entry[kEntryBlocksLow] | entry[kEntryBlocksHigh] << 8);
    const int remem = entry[kEntryType];
    if (remem == 0) return true;
    if (filter_entry_byte(entry[kEntryName]) == 0) return false;

    // The block count shows as a signed 16-bit number.
    list_printf(out, "%3d    ", int(int16_t(blksize)));
    char shown[kEntryShownBytes];
    for (int teller = 0; teller < kEntryShownBytes; teller++) {
        const int kar = filter_entry_byte(entry[kEntryName + teller]);
        // A zero byte behind the first one (the three bytes after the name
        // are 0 on most disks) shows as a space, so that the listing and
        // DIRFILE.TXT stay plain text.
        shown[teller] = char(kar == 0 ? ' ' : kar);
    }
    // The filter leaves only printable bytes, so the line goes out as it is.
    list_printf(out, "%.*s%s%s%s\n", kEntryShownBytes, shown, open_file_marker(remem), file_type_name(remem),
                locked_marker(remem));
    return true;
}

}  // namespace

void read_first_link(const DirectoryTrack& track, int16_t& track_buf, int16_t& sect_buf)
{
    track_buf = int16_t(track_byte(track, kBamSector, 0));
    sect_buf = int16_t(track_byte(track, kBamSector, 1));
}

void list_header(const DirectoryTrack& track, const char* name, const ListingOut& out)
{
    list_text(out, name);
    list_printf(out, ":\n\n    ");
    for (int teller = 0; teller < kHeaderBytes; teller++) {
        const int kar = track_byte(track, kBamSector, kHeaderOffset + teller);
        list_byte(out, kar == 0xA0 ? ' ' : kar);
    }
    list_printf(out, "\n");
}

void list_directory(const DirectoryTrack& track, int16_t track_buf, int16_t sect_buf, const ListingOut& out)
{
    if (!valid_block(track_buf, sect_buf) || sect_buf == kBamSector) {
        track_buf = kDirectoryTrack;
        sect_buf = kFirstDirectorySector;
    }
    // A chain that comes back to a sector already listed ends there.
    bool listed[kDirectoryTrackSectors] = {};
    while (valid_block(track_buf, sect_buf) && !listed[sect_buf]) {
        const int sector = sect_buf;
        listed[sector] = true;
        track_buf = int16_t(track_byte(track, sector, 0));
        sect_buf = int16_t(track_byte(track, sector, 1));
        for (int teller2 = 0; teller2 < kEntriesPerSector; teller2++)
            if (!list_entry(track, sector, kEntryBytes * teller2, out)) return;
    }
}
