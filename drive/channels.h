// SPDX-License-Identifier: GPL-3.0-or-later
// The drive's channels: secondary addresses 0 to 14 carry data, 15 is the
// command channel. A direct-access channel (opened with the name "#") owns
// one of the buffers in RAM and reads and writes it at the buffer's pointer.
//
// A channel that talks keeps the next byte it will send ready beside the
// buffer, as the DOS does: the byte is fetched from the buffer when the
// previous one has gone, so the pointer always stands on the byte that waits
// to be sent. After the byte at the channel's last-byte mark (sent with EOI)
// the pointer wraps to 0 and moves on to byte 1.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

#include "drive/drive_memory.h"

constexpr int kCommandChannel = 15;
constexpr int kDataChannels = 15;
// Buffers 0 to 3 serve direct access; buffer 4 holds the BAM.
constexpr int kDirectBuffers = 4;
// The block and user commands reach direct-access channels on these
// secondary addresses only.
constexpr int kFirstBlockChannel = 2;
constexpr int kLastBlockChannel = 13;

// What a data channel carries: a buffer for direct access, a file read
// along its block chain, a file being saved, or the directory as a program.
enum class ChannelKind : uint8_t { Direct, ReadFile, WriteFile, Listing };

// A file's place on the disk while a channel reads or writes it.
struct FileChain {
    uint8_t track = 0, sector = 0;            // the block in the buffer
    uint8_t next_track = 0, next_sector = 0;  // its link (track 0: the last block)
    int blocks = 0;                           // blocks written so far
    uint8_t entry_track = 0, entry_sector = 0, entry_index = 0;  // its directory entry
    uint8_t old_track = 0, old_sector = 0;    // the chain an @ replace frees on close
    bool replacing = false;
    bool failed = false;                      // a block could not be read or written
};

struct Channel {
    bool open = false;
    ChannelKind kind = ChannelKind::Direct;
    int buffer = -1;
    uint8_t last = 0xFF;    // the pointer of the byte a read ends on (EOI)
    uint8_t waiting = 0;    // the byte the next read sends
    bool waiting_is_last = false;  // it goes with EOI
    FileChain file;
    std::vector<uint8_t> listing;  // the directory program a Listing channel sends
    size_t listing_at = 0;
};

struct ChannelTable {
    Channel data[kDataChannels];
    bool buffer_taken[kBufferCount] = {};
};

// Opens `channel` for direct access on buffer `wanted`, or on any free one
// when `wanted` is -1; a channel already open is closed first. False when the
// buffer is taken or none is free. The first byte the channel sends is the
// buffer's number.
bool channel_open_direct(ChannelTable& table, DriveMemory& memory, int channel, int wanted);
void channel_close(ChannelTable& table, int channel);
// Opens `channel` for a file on the highest free buffer: false when none is
// free.
bool channel_open_file(ChannelTable& table, int channel, ChannelKind kind);
// Closes the data channels `first` to `last` (of 0 to 14).
void channel_close_range(ChannelTable& table, int first, int last);
void channel_close_all(ChannelTable& table);
// The open data channel `channel` of any kind, or nullptr.
Channel* open_channel(ChannelTable& table, int channel);
// The open direct-access channel `channel`, or nullptr.
Channel* direct_channel(ChannelTable& table, int channel);

// Makes the byte at the buffer pointer the one that waits to be sent.
void channel_take_byte_at_pointer(Channel& channel, DriveMemory& memory);
// Sends the waiting byte (`last` is true when it goes with EOI) and fetches
// the next one.
uint8_t channel_read_byte(Channel& channel, DriveMemory& memory, bool& last);
// Stores `byte` at the buffer pointer, which then moves on (wrapping at 256).
void channel_write_byte(Channel& channel, DriveMemory& memory, uint8_t byte);
