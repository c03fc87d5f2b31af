// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/cpu_port.h"

namespace {

constexpr uint8_t kLoram = 0x01;
constexpr uint8_t kHiram = 0x02;
constexpr uint8_t kCharen = 0x04;
// Pins that read 1 when set as inputs: the pulled-up banking lines and the
// cassette sense line.
constexpr uint8_t kInputLevels = 0x17;

uint8_t levels(const CpuPort& port)
{
    return uint8_t((port.latch & port.ddr) | (kInputLevels & ~port.ddr));
}

}  // namespace

uint8_t cpu_port_read(const CpuPort& port, uint16_t address)
{
    return address == 0 ? port.ddr : levels(port);
}

void cpu_port_write(CpuPort& port, uint16_t address, uint8_t value)
{
    if (address == 0) port.ddr = value;
    else port.latch = value;
}

Banking cpu_port_banking(const CpuPort& port)
{
    const uint8_t lines = levels(port);
    const bool loram = lines & kLoram, hiram = lines & kHiram, charen = lines & kCharen;
    Banking b;
    b.kernal = hiram;
    b.basic = loram && hiram;
    b.io = (loram || hiram) && charen;
    b.charrom = (loram || hiram) && !charen;
    return b;
}
