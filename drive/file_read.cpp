// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file by name, and reading a file or the directory.
#include <cstring>

#include "drive/bam_alloc.h"
#include "drive/directory_file.h"
#include "drive/dos_steps.h"
#include "drive/drive1541.h"
#include "drive/file_channels.h"
#include "drive/file_name.h"
#include "image/geometry.h"

namespace {

constexpr int kLoadSecondary = 0;
constexpr int kSaveSecondary = 1;
constexpr int kFirstDataByte = 2;

uint32_t refuse(Drive1541& drive, int channel, int code)
{
    channel_close(drive.channels, channel);
    dos_set_error(drive.error, drive.log, code);
    return 0;
}

// Reads the block the chain stands on and sets the pointer to its first
// data byte; the last block's byte 1 marks its last byte.
bool read_block(Drive1541& drive, Channel& c, uint32_t& busy_us)
{
    if (!disk_sector_exists(c.file.next_track, c.file.next_sector)) {
        dos_set_error(drive.error, drive.log, kErrorIllegalTrackSector, c.file.next_track, c.file.next_sector);
        return false;
    }
    c.file.track = c.file.next_track;
    c.file.sector = c.file.next_sector;
    if (!dos_job(drive, c.buffer, kJobRead, c.file.track, c.file.sector, busy_us)) return false;
    const uint8_t* bytes = buffer_bytes(drive.memory, c.buffer);
    c.file.next_track = bytes[0];
    c.file.next_sector = bytes[1];
    c.last = c.file.next_track == 0 ? bytes[1] : 0xFF;
    if (c.last < kFirstDataByte) c.last = kFirstDataByte;
    set_buffer_pointer(drive.memory, c.buffer, kFirstDataByte);
    return true;
}

uint32_t open_listing(Drive1541& drive, int channel, const uint8_t* text, int length)
{
    // "$", "$0", "$0:pattern" or "$:pattern".
    const uint8_t* pattern = text + length;
    int pattern_length = 0;
    for (int i = 1; i < length; i++)
        if (text[i] == ':') {
            pattern = text + i + 1;
            pattern_length = length - i - 1;
            break;
        }
    if (!channel_open_file(drive.channels, channel, ChannelKind::Listing)) return refuse(drive, channel, kErrorNoChannel);
    Channel& c = drive.channels.data[channel];
    uint32_t busy_us = 0;
    if (!directory_listing(drive, c.buffer, pattern, pattern_length, c.listing, busy_us)) {
        channel_close(drive.channels, channel);
        return busy_us;
    }
    c.listing_at = 0;
    dos_set_error(drive.error, drive.log, kErrorOk);
    return busy_us;
}

uint32_t open_read(Drive1541& drive, int channel, const FileName& name)
{
    if (!channel_open_file(drive.channels, channel, ChannelKind::ReadFile)) return refuse(drive, channel, kErrorNoChannel);
    Channel& c = drive.channels.data[channel];
    uint32_t busy_us = 0;
    DirectorySlot slot;
    if (!directory_find(drive, c.buffer, name.name, name.length, name.type, slot, busy_us)) {
        channel_close(drive.channels, channel);
        return busy_us;
    }
    if (!slot.found) return busy_us + refuse(drive, channel, kErrorFileNotFound);
    if (!(slot.entry[kEntryType] & kTypeClosed)) return busy_us + refuse(drive, channel, kErrorWriteFileOpen);
    c.file.next_track = slot.entry[kEntryStart];
    c.file.next_sector = slot.entry[kEntryStart + 1];
    if (!read_block(drive, c, busy_us)) {
        channel_close(drive.channels, channel);
        return busy_us;
    }
    dos_set_error(drive.error, drive.log, kErrorOk);
    return busy_us;
}

uint8_t listing_byte(Channel& c, bool& last)
{
    if (c.listing.empty()) {
        last = true;
        return 0x0D;
    }
    if (c.listing_at >= c.listing.size()) c.listing_at = c.listing.size() - 1;
    const uint8_t byte = c.listing[c.listing_at++];
    last = c.listing_at >= c.listing.size();
    return byte;
}

}  // namespace

uint32_t file_open(Drive1541& drive, int channel, const uint8_t* text, int length)
{
    if (length > 0 && text[0] == '$' && channel != kSaveSecondary) return open_listing(drive, channel, text, length);
    FileName name;
    if (!parse_file_name(text, length, name)) return refuse(drive, channel, kErrorSyntax);
    if (name.length == 0) return refuse(drive, channel, kErrorNoName);
    const bool write = channel == kSaveSecondary || (channel != kLoadSecondary && name.mode == 'W');
    if (!write) return open_read(drive, channel, name);
    const uint8_t type = name.type != 0 ? name.type : channel == kSaveSecondary ? kTypePrg : kTypeSeq;
    return file_open_write(drive, channel, name, type);
}

uint8_t file_read_byte(Drive1541& drive, Channel& c, bool& last, uint32_t& busy_us)
{
    if (c.kind == ChannelKind::Listing) return listing_byte(c, last);
    const uint8_t* bytes = buffer_bytes(drive.memory, c.buffer);
    const uint8_t pointer = buffer_pointer(drive.memory, c.buffer);
    const uint8_t byte = bytes[pointer];
    last = c.file.failed || (pointer == c.last && c.file.next_track == 0);
    if (last) return byte;
    if (pointer == c.last) {
        // A block that cannot be read ends the file here, with EOI on the
        // next byte and the error on the command channel.
        if (!read_block(drive, c, busy_us)) c.file.failed = true;
    } else {
        set_buffer_pointer(drive.memory, c.buffer, uint8_t(pointer + 1));
    }
    return byte;
}
