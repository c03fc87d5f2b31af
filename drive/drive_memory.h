// SPDX-License-Identifier: GPL-3.0-or-later
// The 1541's 2 KiB of RAM, laid out as the drive's own DOS lays it out, so
// that a drive CPU added later finds the job queue, the disk ID, the retry
// count, the command line and the buffers where it expects them.
//
// The DOS reaches only the RAM here: addresses outside it read 0 and ignore
// writes. The drive's CPU (drive/drive_cpu.h) adds the RAM's mirrors and the
// two VIAs; there is no ROM (no ROM image is used).
#pragma once

#include <cstdint>

constexpr int kDriveRamSize = 0x0800;

// The job queue: one job code per buffer at $0000-$0004, and the track and
// sector of each buffer's job at $0006-$000F ($0006 + 2n, $0007 + 2n).
constexpr uint16_t kJobCodes = 0x0000;
constexpr uint16_t kJobTrackSector = 0x0006;

// Job codes the DOS posts, and the results the disk controller leaves in
// their place: 1 is success, 2 to 11 the read and write errors 20 to 29 in
// order, 15 a drive without a disk (error 74).
constexpr uint8_t kJobRead = 0x80;
constexpr uint8_t kJobWrite = 0x90;
constexpr uint8_t kJobVerify = 0xA0;   // compare the sector with the buffer
constexpr uint8_t kJobSeek = 0xB0;     // find any header on the track
constexpr uint8_t kJobBump = 0xC0;     // step the head against its stop
constexpr uint8_t kJobJump = 0xD0;     // run the buffer's code at once
constexpr uint8_t kJobExecute = 0xE0;  // run it once the head is on the track
constexpr uint8_t kJobOk = 0x01;
constexpr uint8_t kJobHeaderNotFound = 0x02;  // 20 READ ERROR
constexpr uint8_t kJobNoSync = 0x03;          // 21 READ ERROR
constexpr uint8_t kJobWriteError = 0x07;      // 25 WRITE ERROR (also a verify that differs)
constexpr uint8_t kJobWriteProtected = 0x08;  // 26 WRITE PROTECT ON
constexpr uint8_t kJobHeaderChecksum = 0x09;  // 27 READ ERROR
constexpr uint8_t kJobIdMismatch = 0x0B;      // 29 DISK ID MISMATCH
constexpr uint8_t kJobNoDisk = 0x0F;          // 74 DRIVE NOT READY (also a job for drive 1)
constexpr int kJobErrorOffset = 18;           // results 2 to 11: the error number less 18

// The master disk ID that every block job compares with the sector headers.
constexpr uint16_t kMasterDiskId = 0x0012;
// Read attempts per sector before the DOS reports an error (low six bits).
constexpr uint16_t kReadRetries = 0x006A;
constexpr uint8_t kPowerOnReadRetries = 5;
// Each buffer's pointer: a low byte and a high byte (the buffer's page) at
// $0099 + 2n.
constexpr uint16_t kBufferPointers = 0x0099;
// The command line as the bus delivers it.
constexpr uint16_t kCommandLine = 0x0200;
constexpr int kCommandLineSize = 42;
// Five buffers of 256 bytes from $0300; the last one is kept for the BAM.
constexpr uint16_t kFirstBufferAddress = 0x0300;
constexpr int kBufferCount = 5;
constexpr int kBamBuffer = 4;

struct DriveMemory {
    uint8_t ram[kDriveRamSize] = {};
};

uint8_t drive_memory_read(const DriveMemory& memory, uint16_t address);
// False (and nothing written) when `address` is outside the RAM.
bool drive_memory_write(DriveMemory& memory, uint16_t address, uint8_t value);

// The 256 bytes of buffer n (0 to 4).
uint8_t* buffer_bytes(DriveMemory& memory, int buffer);
uint8_t buffer_pointer(const DriveMemory& memory, int buffer);
void set_buffer_pointer(DriveMemory& memory, int buffer, uint8_t pointer);
