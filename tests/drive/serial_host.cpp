// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/drive/serial_host.h"

#include <gtest/gtest.h>

namespace {

constexpr uint8_t kListen8 = 0x28;
constexpr uint8_t kTalk8 = 0x48;
constexpr size_t kLongestMessage = 64;

// The KERNAL's ISOUR waits for the listener's ready for as long as it
// takes; here the DOS's work after a command is waited for as a whole.
void wait_while_busy(SerialHost& host)
{
    while (host.lines.phase == LinePhase::busy) host.wait_us(1000);
}

void listen_and_send(SerialHost& host, uint8_t secondary, const std::string& bytes)
{
    ASSERT_EQ(host.command({kListen8, secondary}), 0);
    host.atn_off();
    for (size_t i = 0; i < bytes.size(); i++)
        ASSERT_EQ(host.send(uint8_t(bytes[i]), i + 1 == bytes.size()), 0) << "byte " << i;
    host.unlisten();
    wait_while_busy(host);
}

}  // namespace

void lines_open(SerialHost& host, int sa, const std::string& name)
{
    if (name.empty()) return;
    listen_and_send(host, uint8_t(0xF0 | sa), name);
}

void lines_close(SerialHost& host, int sa) { listen_and_send(host, uint8_t(0xE0 | sa), ""); }

void lines_print(SerialHost& host, int sa, const std::string& bytes)
{
    listen_and_send(host, uint8_t(0x60 | sa), bytes);
}

std::string lines_read(SerialHost& host, int sa, size_t limit)
{
    std::string text;
    if (host.command({kTalk8, uint8_t(0x60 | sa)}) != 0) return text;
    host.turn_around();
    uint8_t status = 0;
    while (text.size() < limit && !(status & (kStatusEoi | kStatusTimeoutRead)) && !host.stuck) {
        const uint8_t byte = host.receive(status);
        if (!(status & kStatusTimeoutRead)) text += char(byte);
    }
    host.untalk();
    wait_while_busy(host);
    return text;
}

std::string lines_error_channel(SerialHost& host) { return lines_read(host, 15, kLongestMessage); }
