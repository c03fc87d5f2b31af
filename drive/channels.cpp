#include "drive/channels.h"

namespace {

int free_buffer(const ChannelTable& table)
{
    for (int b = 0; b < kDirectBuffers; b++)
        if (!table.buffer_taken[b]) return b;
    return -1;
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
    c.announce = true;
    set_buffer_pointer(memory, buffer, 0);
    return true;
}

void channel_close(ChannelTable& table, int channel)
{
    Channel& c = table.data[channel];
    if (c.open && c.buffer >= 0) table.buffer_taken[c.buffer] = false;
    c = Channel{};
}

void channel_close_all(ChannelTable& table)
{
    for (int ch = 0; ch < kDataChannels; ch++) channel_close(table, ch);
}

Channel* direct_channel(ChannelTable& table, int channel)
{
    if (channel < 0 || channel >= kDataChannels || !table.data[channel].open) return nullptr;
    return &table.data[channel];
}

uint8_t channel_read_byte(Channel& channel, DriveMemory& memory, bool& last)
{
    last = false;
    if (channel.announce) {
        channel.announce = false;
        return uint8_t(channel.buffer);
    }
    const uint8_t pointer = buffer_pointer(memory, channel.buffer);
    last = pointer == channel.last;
    set_buffer_pointer(memory, channel.buffer, uint8_t(pointer + 1));
    return buffer_bytes(memory, channel.buffer)[pointer];
}

void channel_write_byte(Channel& channel, DriveMemory& memory, uint8_t byte)
{
    channel.announce = false;
    const uint8_t pointer = buffer_pointer(memory, channel.buffer);
    buffer_bytes(memory, channel.buffer)[pointer] = byte;
    set_buffer_pointer(memory, channel.buffer, uint8_t(pointer + 1));
}
