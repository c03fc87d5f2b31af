// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/channels.h"

namespace {

// The DOS hands out the highest free buffer first (the BAM took buffer 4
// that way), so the first "#" gets buffer 3.
int free_buffer(const ChannelTable& table)
{
    for (int b = kDirectBuffers - 1; b >= 0; b--)
        if (!table.buffer_taken[b]) return b;
    return -1;
}

// The pointer moves on to the next byte, wrapping to 0 after the last-byte
// mark, and that byte waits to be sent.
void fetch_next(Channel& channel, DriveMemory& memory)
{
    uint8_t pointer = buffer_pointer(memory, channel.buffer);
    if (pointer == channel.last) pointer = 0;
    set_buffer_pointer(memory, channel.buffer, uint8_t(pointer + 1));
    channel_take_byte_at_pointer(channel, memory);
}

}  // namespace

bool channel_open_direct(ChannelTable& table, DriveMemory& memory, int channel, int wanted)
{
    channel_close(table, channel);
    const int buffer = wanted < 0 ? free_buffer(table) : wanted;
    if (buffer < 0 || buffer >= kDirectBuffers || table.buffer_taken[buffer]) return false;
    table.buffer_taken[buffer] = true;
    Channel& c = table.data[channel];
    c.open = true;
    c.buffer = buffer;
    c.last = 0xFF;
    c.waiting = uint8_t(buffer);
    c.waiting_is_last = false;
    set_buffer_pointer(memory, buffer, 1);
    return true;
}

void channel_close(ChannelTable& table, int channel)
{
    Channel& c = table.data[channel];
    if (c.open && c.buffer >= 0) table.buffer_taken[c.buffer] = false;
    c = Channel{};
}

void channel_close_range(ChannelTable& table, int first, int last)
{
    for (int ch = first; ch <= last; ch++) channel_close(table, ch);
}

void channel_close_all(ChannelTable& table)
{
    channel_close_range(table, 0, kDataChannels - 1);
}

bool channel_open_file(ChannelTable& table, int channel, ChannelKind kind)
{
    channel_close(table, channel);
    const int buffer = free_buffer(table);
    if (buffer < 0) return false;
    table.buffer_taken[buffer] = true;
    Channel& c = table.data[channel];
    c.open = true;
    c.kind = kind;
    c.buffer = buffer;
    return true;
}

Channel* open_channel(ChannelTable& table, int channel)
{
    if (channel < 0 || channel >= kDataChannels || !table.data[channel].open) return nullptr;
    return &table.data[channel];
}

Channel* direct_channel(ChannelTable& table, int channel)
{
    Channel* c = open_channel(table, channel);
    return c && c->kind == ChannelKind::Direct ? c : nullptr;
}

void channel_take_byte_at_pointer(Channel& channel, DriveMemory& memory)
{
    const uint8_t pointer = buffer_pointer(memory, channel.buffer);
    channel.waiting = buffer_bytes(memory, channel.buffer)[pointer];
    channel.waiting_is_last = pointer == channel.last;
}

uint8_t channel_read_byte(Channel& channel, DriveMemory& memory, bool& last)
{
    const uint8_t byte = channel.waiting;
    last = channel.waiting_is_last;
    fetch_next(channel, memory);
    return byte;
}

void channel_write_byte(Channel& channel, DriveMemory& memory, uint8_t byte)
{
    const uint8_t pointer = buffer_pointer(memory, channel.buffer);
    buffer_bytes(memory, channel.buffer)[pointer] = byte;
    set_buffer_pointer(memory, channel.buffer, uint8_t(pointer + 1));
}
