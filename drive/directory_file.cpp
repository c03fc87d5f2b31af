// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/directory_file.h"

#include <cstring>

#include "drive/bam_alloc.h"
#include "drive/dos_steps.h"
#include "drive/drive1541.h"
#include "drive/file_name.h"
#include "image/geometry.h"

namespace {

constexpr int kEntriesPerBlock = 8;
// No directory has more blocks than its track has sectors; a chain that
// claims more loops, and the walk ends there.
constexpr int kMostDirectoryBlocks = 19;
constexpr int kListingText = 27;  // the text of a listing line, as the DOS builds it
constexpr int kHeaderText = 25;
constexpr uint8_t kReverseOn = 0x12;
constexpr uint8_t kQuote = 0x22;
constexpr int kBamName = 0x90, kBamId = 0xA2, kBamDosType = 0xA5;

struct Walk {
    Drive1541& drive;
    int buffer;
    uint32_t& busy_us;
    uint8_t track = kDirectoryTrack, sector = kFirstDirectorySector;
    int blocks = 0;
};

// Reads the walk's next block; false at the end of the chain or on an error
// (`failed` then set).
bool read_next(Walk& walk, bool& failed)
{
    failed = false;
    if (walk.track == 0 || walk.blocks == kMostDirectoryBlocks) return false;
    if (!disk_sector_exists(walk.track, walk.sector)) {
        dos_set_error(walk.drive.error, walk.drive.log, kErrorIllegalTrackSector, walk.track, walk.sector);
        failed = true;
        return false;
    }
    if (!dos_job(walk.drive, walk.buffer, kJobRead, walk.track, walk.sector, walk.busy_us)) {
        failed = true;
        return false;
    }
    walk.blocks++;
    return true;
}

const uint8_t* block_of(Walk& walk) { return buffer_bytes(walk.drive.memory, walk.buffer); }

void move_on(Walk& walk)
{
    walk.track = block_of(walk)[0];
    walk.sector = block_of(walk)[1];
}

void put(std::vector<uint8_t>& out, uint8_t b) { out.push_back(b); }

void put_line_start(std::vector<uint8_t>& out, int number)
{
    // The DOS links every line to $0101; the C64 relinks the program.
    put(out, 1);
    put(out, 1);
    put(out, uint8_t(number));
    put(out, uint8_t(number >> 8));
}

void put_padded(std::vector<uint8_t>& out, size_t from, int size)
{
    while (int(out.size() - from) < size) put(out, ' ');
    out.resize(from + size_t(size));
}

void put_header(std::vector<uint8_t>& out, const uint8_t* bam)
{
    put_line_start(out, 0);
    const size_t from = out.size();
    put(out, kReverseOn);
    put(out, kQuote);
    for (int i = 0; i < kFileNameLength; i++) put(out, bam[kBamName + i]);
    put(out, kQuote);
    put(out, ' ');
    put(out, bam[kBamId]);
    put(out, bam[kBamId + 1]);
    put(out, ' ');
    put(out, bam[kBamDosType]);
    put(out, bam[kBamDosType + 1]);
    put_padded(out, from, kHeaderText);
    put(out, 0);
}

const char* type_name(uint8_t type)
{
    static const char* const names[] = {"DEL", "SEQ", "PRG", "USR", "REL"};
    const int t = type & kTypeMask;
    return t < 5 ? names[t] : "???";
}

void put_entry(std::vector<uint8_t>& out, const uint8_t* entry)
{
    const int blocks = entry[kEntryBlocks] | (entry[kEntryBlocks + 1] << 8);
    put_line_start(out, blocks);
    const size_t from = out.size();
    const int spaces = blocks < 10 ? 3 : blocks < 100 ? 2 : 1;
    for (int i = 0; i < spaces; i++) put(out, ' ');
    put(out, kQuote);
    int length = 0;
    while (length < kFileNameLength && entry[kEntryName + length] != kNamePadding) length++;
    for (int i = 0; i < length; i++) put(out, entry[kEntryName + i]);
    put(out, kQuote);
    for (int i = length; i < kFileNameLength; i++) put(out, ' ');
    const uint8_t type = entry[kEntryType];
    put(out, (type & kTypeClosed) ? ' ' : '*');
    for (const char* c = type_name(type); *c; c++) put(out, uint8_t(*c));
    put(out, (type & kTypeLocked) ? '<' : ' ');
    put_padded(out, from, kListingText);
    put(out, 0);
}

void put_blocks_free(std::vector<uint8_t>& out, int blocks)
{
    put_line_start(out, blocks);
    const size_t from = out.size();
    for (const char* c = "BLOCKS FREE."; *c; c++) put(out, uint8_t(*c));
    put_padded(out, from, kHeaderText);
    put(out, 0);
    put(out, 0);  // the program's end: a link of 0
    put(out, 0);
}

}  // namespace

bool directory_find(Drive1541& drive, int buffer, const uint8_t* pattern, int length, uint8_t type,
                    DirectorySlot& out, uint32_t& busy_us)
{
    out = DirectorySlot{};
    Walk walk{drive, buffer, busy_us};
    bool failed = false;
    while (read_next(walk, failed)) {
        const uint8_t* block = block_of(walk);
        for (int i = 0; i < kEntriesPerBlock; i++) {
            const uint8_t* entry = block + i * kEntrySize;
            if (entry[kEntryType] == kTypeDeleted) continue;
            if (type != 0 && (entry[kEntryType] & kTypeMask) != type) continue;
            if (!name_matches(pattern, length, entry + kEntryName)) continue;
            out.found = true;
            out.track = walk.track;
            out.sector = walk.sector;
            out.index = uint8_t(i);
            std::memcpy(out.entry, entry, kEntrySize);
            return true;
        }
        move_on(walk);
    }
    return !failed;
}

bool directory_free_slot(Drive1541& drive, int buffer, DirectorySlot& out, uint32_t& busy_us)
{
    out = DirectorySlot{};
    Walk walk{drive, buffer, busy_us};
    bool failed = false;
    uint8_t last_sector = kFirstDirectorySector;
    while (read_next(walk, failed)) {
        const uint8_t* block = block_of(walk);
        for (int i = 0; i < kEntriesPerBlock; i++) {
            if (block[i * kEntrySize + kEntryType] != kTypeDeleted) continue;
            out.found = true;
            out.track = walk.track;
            out.sector = walk.sector;
            out.index = uint8_t(i);
            return true;
        }
        last_sector = walk.sector;
        move_on(walk);
    }
    if (failed) return false;
    // Every entry is taken: a new block, linked from the last one.
    int sector = last_sector;
    uint8_t* bam = buffer_bytes(drive.memory, kBamBuffer);
    if (!bam_next_directory_block(bam, sector)) {
        dos_set_error(drive.error, drive.log, kErrorDiskFull);
        return false;
    }
    uint8_t* bytes = buffer_bytes(drive.memory, buffer);
    bytes[0] = kDirectoryTrack;
    bytes[1] = uint8_t(sector);
    if (!dos_job(drive, buffer, kJobWrite, kDirectoryTrack, last_sector, busy_us)) return false;
    std::memset(bytes, 0, kSectorBytes);
    bytes[1] = 0xFF;
    if (!dos_job(drive, buffer, kJobWrite, kDirectoryTrack, sector, busy_us)) return false;
    out.found = true;
    out.track = kDirectoryTrack;
    out.sector = uint8_t(sector);
    out.index = 0;
    return true;
}

bool directory_write_entry(Drive1541& drive, int buffer, const DirectorySlot& slot, uint32_t& busy_us)
{
    if (!dos_job(drive, buffer, kJobRead, slot.track, slot.sector, busy_us)) return false;
    uint8_t* entry = buffer_bytes(drive.memory, buffer) + slot.index * kEntrySize;
    // The first two bytes of the block's first entry are its link.
    const int from = slot.index == 0 ? kEntryType : 0;
    std::memcpy(entry + from, slot.entry + from, size_t(kEntrySize - from));
    return dos_job(drive, buffer, kJobWrite, slot.track, slot.sector, busy_us);
}

bool directory_listing(Drive1541& drive, int buffer, const uint8_t* pattern, int length,
                       std::vector<uint8_t>& out, uint32_t& busy_us)
{
    out.clear();
    const uint8_t* bam = buffer_bytes(drive.memory, kBamBuffer);
    put(out, 0x01);  // the load address, $0401
    put(out, 0x04);
    put_header(out, bam);
    Walk walk{drive, buffer, busy_us};
    bool failed = false;
    while (read_next(walk, failed)) {
        const uint8_t* block = block_of(walk);
        for (int i = 0; i < kEntriesPerBlock; i++) {
            const uint8_t* entry = block + i * kEntrySize;
            if (entry[kEntryType] == kTypeDeleted) continue;
            if (length > 0 && !name_matches(pattern, length, entry + kEntryName)) continue;
            put_entry(out, entry);
        }
        move_on(walk);
    }
    if (failed) return false;
    put_blocks_free(out, bam_blocks_free(bam));
    return true;
}
