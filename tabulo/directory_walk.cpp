#include "tabulo/directory_walk.h"

#include "tabulo/blocks.h"
#include "tabulo/entry_text.h"

namespace {

constexpr int16_t kDirectoryTrack = 18;
constexpr int16_t kBamSector = 0;
constexpr int16_t kFirstDirectorySector = 1;
constexpr int kDirectoryTrackSectors = 19;
constexpr long kSectorBytes = 256;

constexpr long kHeaderOffset = 0x90;  // disk name, ID and DOS type in the BAM
constexpr int kHeaderBytes = 23;

constexpr int kEntriesPerSector = 8;
constexpr long kEntryBytes = 32;
constexpr long kEntryType = 2;
constexpr long kEntryName = 5;        // 16 name bytes and the 3 bytes behind them
constexpr int kEntryShownBytes = 19;
constexpr long kEntryBlocksLow = 30;
constexpr long kEntryBlocksHigh = 31;

long sector_offset(int16_t track, int16_t sector)
{
    return long(calc_block(track, sector)) * kSectorBytes;
}

// The byte at `offset` of the image. The length was checked before the
// image was opened; should the file have shrunk since, a read past its end
// gives 0, which ends the walk like an empty directory.
int image_byte(FILE* My_File, long offset)
{
    if (std::fseek(My_File, offset, SEEK_SET) != 0) return 0;
    int kar = std::fgetc(My_File);
    return kar == EOF ? 0 : kar;
}

// Prints the line of the entry at `entry_offset`. Returns false when the
// entry ends the listing: a used entry whose first shown byte is 0.
bool list_entry(FILE* My_File, long entry_offset, const ListingOut& out)
{
    uint16_t blksize = uint16_t(image_byte(My_File, entry_offset + kEntryBlocksLow) |
                                image_byte(My_File, entry_offset + kEntryBlocksHigh) << 8);
    int remem = image_byte(My_File, entry_offset + kEntryType);
    if (remem == 0) return true;

    for (int teller = 0; teller < kEntryShownBytes; teller++) {
        int kar = filter_entry_byte(image_byte(My_File, entry_offset + kEntryName + teller));
        if (teller == 0) {
            if (kar == 0) return false;
            // The block count shows as a signed 16-bit number.
            list_printf(out, "%3d    ", int(int16_t(blksize)));
        }
        // A zero byte behind the first one (the three bytes after the name
        // are 0 on most disks) shows as a space, so that the listing and
        // DIRFILE.TXT stay plain text.
        list_byte(out, kar == 0 ? ' ' : kar);
    }
    list_printf(out, "%s%s%s\n", open_file_marker(remem), file_type_name(remem), locked_marker(remem));
    return true;
}

}  // namespace

void read_first_link(FILE* My_File, int16_t& track_buf, int16_t& sect_buf)
{
    long bam = sector_offset(kDirectoryTrack, kBamSector);
    track_buf = int16_t(image_byte(My_File, bam));
    sect_buf = int16_t(image_byte(My_File, bam + 1));
}

void list_header(FILE* My_File, const char* name, const ListingOut& out)
{
    list_text(out, name);
    list_printf(out, ":\n\n    ");
    long header = sector_offset(kDirectoryTrack, kBamSector) + kHeaderOffset;
    for (int teller = 0; teller < kHeaderBytes; teller++) {
        int kar = image_byte(My_File, header + teller);
        list_byte(out, kar == 0xA0 ? ' ' : kar);
    }
    list_printf(out, "\n");
}

void list_directory(FILE* My_File, int16_t track_buf, int16_t sect_buf, const ListingOut& out)
{
    if (!valid_block(track_buf, sect_buf) || sect_buf == kBamSector) {
        track_buf = kDirectoryTrack;
        sect_buf = kFirstDirectorySector;
    }
    // A chain that comes back to a sector already listed ends there.
    bool listed[kDirectoryTrackSectors] = {};
    while (valid_block(track_buf, sect_buf) && !listed[sect_buf]) {
        listed[sect_buf] = true;
        long sector = sector_offset(track_buf, sect_buf);
        track_buf = int16_t(image_byte(My_File, sector));
        sect_buf = int16_t(image_byte(My_File, sector + 1));
        for (int teller2 = 0; teller2 < kEntriesPerSector; teller2++)
            if (!list_entry(My_File, sector + kEntryBytes * teller2, out)) return;
    }
}
