// The drive's channels: secondary addresses 0 to 14 carry data, 15 is the
// command channel. A direct-access channel (opened with the name "#") owns
// one of the buffers in RAM and reads and writes it at the buffer's pointer.
#pragma once

#include <cstdint>

#include "drive/drive_memory.h"

constexpr int kCommandChannel = 15;
constexpr int kDataChannels = 15;
// Buffers 0 to 3 serve direct access; buffer 4 holds the BAM.
constexpr int kDirectBuffers = 4;

struct Channel {
    bool open = false;
    int buffer = -1;
    uint8_t last = 0xFF;    // the pointer of the byte a read ends on (EOI)
    bool announce = false;  // the first read gives the buffer's number
};

struct ChannelTable {
    Channel data[kDataChannels];
    bool buffer_taken[kBufferCount] = {};
};

// Opens `channel` for direct access on buffer `wanted`, or on any free one
// when `wanted` is -1; a channel already open is closed first. False when the
// buffer is taken or none is free.
bool channel_open_direct(ChannelTable& table, DriveMemory& memory, int channel, int wanted);
void channel_close(ChannelTable& table, int channel);
void channel_close_all(ChannelTable& table);
// The open direct-access channel `channel`, or nullptr.
Channel* direct_channel(ChannelTable& table, int channel);

// The byte at the buffer pointer, which then moves on (wrapping at 256);
// `last` is true on the channel's last byte.
uint8_t channel_read_byte(Channel& channel, DriveMemory& memory, bool& last);
void channel_write_byte(Channel& channel, DriveMemory& memory, uint8_t byte);
