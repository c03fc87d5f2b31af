// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a file by name: its blocks taken from the BAM as it grows, a
// directory entry without its closed bit while it is open, and on close the
// last block, the closed entry with the block count, and the BAM.
#include <cstring>

#include "drive/bam_alloc.h"
#include "drive/directory_file.h"
#include "drive/dos_steps.h"
#include "drive/drive1541.h"
#include "drive/file_channels.h"
#include "drive/file_name.h"
#include "image/geometry.h"

namespace {

constexpr int kFirstDataByte = 2;
constexpr int kReplaceLink = 28;  // an @ replace's new first block, while it runs

uint32_t refuse(Drive1541& drive, int channel, int code, uint32_t busy_us = 0)
{
    channel_close(drive.channels, channel);
    dos_set_error(drive.error, drive.log, code);
    return busy_us;
}

void start_block(Drive1541& drive, Channel& c)
{
    std::memset(buffer_bytes(drive.memory, c.buffer), 0, kSectorBytes);
    set_buffer_pointer(drive.memory, c.buffer, kFirstDataByte);
}

bool write_block(Drive1541& drive, Channel& c, uint8_t link_track, uint8_t link_sector, uint32_t& busy_us)
{
    uint8_t* bytes = buffer_bytes(drive.memory, c.buffer);
    bytes[0] = link_track;
    bytes[1] = link_sector;
    c.file.blocks++;
    return dos_job(drive, c.buffer, kJobWrite, c.file.track, c.file.sector, busy_us);
}

void build_entry(DirectorySlot& slot, const FileName& name, uint8_t type, const Channel& c)
{
    std::memset(slot.entry, 0, kEntrySize);
    slot.entry[kEntryType] = type;
    slot.entry[kEntryStart] = c.file.track;
    slot.entry[kEntryStart + 1] = c.file.sector;
    std::memset(slot.entry + kEntryName, kNamePadding, kFileNameLength);
    const int length = name.length < kFileNameLength ? name.length : kFileNameLength;
    std::memcpy(slot.entry + kEntryName, name.name, size_t(length));
}

// Frees the blocks of the chain an @ replace leaves behind. A chain that
// loops or leaves the disk ends where it does.
void free_chain(Drive1541& drive, Channel& c, uint8_t track, uint8_t sector, uint32_t& busy_us)
{
    uint8_t* bam = buffer_bytes(drive.memory, kBamBuffer);
    for (int blocks = 0; track != 0 && blocks < kTotalSectors; blocks++) {
        if (!disk_sector_exists(track, sector) || bam_block_free(bam, track, sector)) return;
        if (!dos_job(drive, c.buffer, kJobRead, track, sector, busy_us)) return;
        bam_free_block(bam, track, sector);
        const uint8_t* bytes = buffer_bytes(drive.memory, c.buffer);
        track = bytes[0];
        sector = bytes[1];
    }
}

}  // namespace

uint32_t file_open_write(Drive1541& drive, int channel, const FileName& name, uint8_t type)
{
    if (has_wildcards(name.name, name.length)) return refuse(drive, channel, kErrorBadName);
    if (!channel_open_file(drive.channels, channel, ChannelKind::WriteFile))
        return refuse(drive, channel, kErrorNoChannel);
    Channel& c = drive.channels.data[channel];
    uint32_t busy_us = 0;
    DirectorySlot slot;
    if (!directory_find(drive, c.buffer, name.name, name.length, 0, slot, busy_us)) {
        channel_close(drive.channels, channel);
        return busy_us;
    }
    if (slot.found && !name.replace) return refuse(drive, channel, kErrorFileExists, busy_us);
    // The directory entry's write would fail with it; nothing is taken.
    if (drive.disk.write_protected) return refuse(drive, channel, kErrorWriteProtect, busy_us);
    int track = 0, sector = 0;
    if (!bam_first_block(buffer_bytes(drive.memory, kBamBuffer), track, sector))
        return refuse(drive, channel, kErrorDiskFull, busy_us);
    c.file.track = uint8_t(track);
    c.file.sector = uint8_t(sector);
    if (slot.found) {
        // The old file stays whole until the new one is closed; its entry
        // notes where the new chain starts meanwhile.
        c.file.replacing = true;
        c.file.old_track = slot.entry[kEntryStart];
        c.file.old_sector = slot.entry[kEntryStart + 1];
        slot.entry[kEntryType] |= 0x20;
        slot.entry[kReplaceLink] = c.file.track;
        slot.entry[kReplaceLink + 1] = c.file.sector;
    } else {
        if (!directory_free_slot(drive, c.buffer, slot, busy_us)) {
            channel_close(drive.channels, channel);
            return busy_us;
        }
        build_entry(slot, name, type, c);
    }
    if (!directory_write_entry(drive, c.buffer, slot, busy_us)) {
        channel_close(drive.channels, channel);
        return busy_us;
    }
    c.file.entry_track = slot.track;
    c.file.entry_sector = slot.sector;
    c.file.entry_index = slot.index;
    start_block(drive, c);
    dos_set_error(drive.error, drive.log, kErrorOk);
    return busy_us;
}

void file_write_byte(Drive1541& drive, Channel& c, uint8_t byte, uint32_t& busy_us)
{
    if (c.file.failed) return;
    uint8_t pointer = buffer_pointer(drive.memory, c.buffer);
    if (pointer == 0) {
        // The block is full and the file goes on: the next block is taken
        // now, so a file that ends on a block's last byte takes no more.
        int track = c.file.track, sector = c.file.sector;
        if (!bam_next_block(buffer_bytes(drive.memory, kBamBuffer), track, sector)) {
            dos_set_error(drive.error, drive.log, kErrorDiskFull);
            c.file.failed = true;
            return;
        }
        if (!write_block(drive, c, uint8_t(track), uint8_t(sector), busy_us)) {
            c.file.failed = true;
            return;
        }
        c.file.track = uint8_t(track);
        c.file.sector = uint8_t(sector);
        start_block(drive, c);
        pointer = kFirstDataByte;
    }
    buffer_bytes(drive.memory, c.buffer)[pointer] = byte;
    set_buffer_pointer(drive.memory, c.buffer, uint8_t(pointer + 1));
}

uint32_t file_close(Drive1541& drive, int channel)
{
    Channel* c = open_channel(drive.channels, channel);
    uint32_t busy_us = 0;
    if (!c || c->kind != ChannelKind::WriteFile || c->file.failed) {
        channel_close(drive.channels, channel);
        return 0;
    }
    uint8_t pointer = buffer_pointer(drive.memory, c->buffer);
    // A file closed without a byte gets a carriage return, so that its one
    // block holds something.
    if (c->file.blocks == 0 && pointer == kFirstDataByte) {
        buffer_bytes(drive.memory, c->buffer)[pointer++] = 0x0D;
        set_buffer_pointer(drive.memory, c->buffer, pointer);
    }
    // Byte 1 of the last block is the position of its last byte.
    const uint8_t last = pointer == 0 ? 0xFF : uint8_t(pointer - 1);
    bool done = write_block(drive, *c, 0, last, busy_us);
    if (done && c->file.replacing) free_chain(drive, *c, c->file.old_track, c->file.old_sector, busy_us);
    DirectorySlot slot;
    slot.track = c->file.entry_track;
    slot.sector = c->file.entry_sector;
    slot.index = c->file.entry_index;
    if (done) done = dos_job(drive, c->buffer, kJobRead, slot.track, slot.sector, busy_us);
    if (done) {
        std::memcpy(slot.entry, buffer_bytes(drive.memory, c->buffer) + slot.index * kEntrySize, kEntrySize);
        uint8_t* entry = slot.entry;
        if (c->file.replacing) {
            entry[kEntryStart] = entry[kReplaceLink];
            entry[kEntryStart + 1] = entry[kReplaceLink + 1];
            entry[kReplaceLink] = entry[kReplaceLink + 1] = 0;
        }
        // The replace flag and the lock go; the type stays.
        entry[kEntryType] = uint8_t((entry[kEntryType] & 0x0F) | kTypeClosed);
        entry[kEntryBlocks] = uint8_t(c->file.blocks);
        entry[kEntryBlocks + 1] = uint8_t(c->file.blocks >> 8);
        done = directory_write_entry(drive, c->buffer, slot, busy_us);
    }
    // The BAM goes out whatever happened: the blocks taken stay taken.
    const bool bam_written = dos_job(drive, kBamBuffer, kJobWrite, kDirectoryTrack, kBamSector, busy_us);
    if (done && bam_written) dos_set_error(drive.error, drive.log, kErrorOk);
    channel_close(drive.channels, channel);
    return busy_us;
}
