// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/drive_memory.h"

uint8_t drive_memory_read(const DriveMemory& memory, uint16_t address)
{
    return address < kDriveRamSize ? memory.ram[address] : 0;
}

bool drive_memory_write(DriveMemory& memory, uint16_t address, uint8_t value)
{
    if (address >= kDriveRamSize) return false;
    memory.ram[address] = value;
    return true;
}

uint8_t* buffer_bytes(DriveMemory& memory, int buffer)
{
    return memory.ram + kFirstBufferAddress + 0x100 * buffer;
}

uint8_t buffer_pointer(const DriveMemory& memory, int buffer)
{
    return memory.ram[kBufferPointers + 2 * buffer];
}

void set_buffer_pointer(DriveMemory& memory, int buffer, uint8_t pointer)
{
    memory.ram[kBufferPointers + 2 * buffer] = pointer;
    memory.ram[kBufferPointers + 2 * buffer + 1] = uint8_t((kFirstBufferAddress >> 8) + buffer);
}
