// SPDX-License-Identifier: GPL-3.0-or-later
// The native far end's way to the disk: the same 1541 and DOS as the
// emulated C64 uses, reached over the serial bus's calls as vorlink64 reaches
// it through the KERNAL. The command channel (15) takes I, N:, M-R, M-W, B-P,
// U1 and U2; one direct-access buffer ("#", channel 2) holds the sector; the
// error channel is read after every command. So a disk gives the same
// statuses, bytes and ID on either far end.
//
// Each call mirrors one routine of vorlink64 (companion/disk.s): the same
// commands in the same order, the same fill for a sector whose data the
// drive never decoded, the same answer when no drive is there.
#pragma once

#include <cstdint>
#include <string>

struct Drive1541;

// The retry byte that the PC's retries toggle sets at $006A: bit 7 leaves
// out the bump; with one attempt bit 6 leaves out the head offsets too.
constexpr uint8_t kRetryNoBump = 0x80;
constexpr uint8_t kRetryNoOffsets = 0x40;
// The fill of a sector whose data block the drive did not decode.
constexpr uint8_t kUnreadFill = 0x00;
// The KERNAL's "device not present", for a drive that never answered.
constexpr int kDriveNotPresent = 5;

struct DosClient {
    Drive1541* drive = nullptr;  // nullptr: no device 8 on the bus (the drive is off)
    uint8_t st = 0;              // the KERNAL's status byte for the present exchange
    bool talking = false, listening = false;  // the channels in use, for their UNTALK or UNLISTEN
    uint64_t busy_us = 0;        // the drive's time on the bus calls, in microseconds of a 1541
    int error = 0;               // the drive's number for the last command; 5 when no drive answered
    uint8_t status_char = '+';   // a sector's status for `error` (image/sector_status.h)
    std::string message;         // the drive's message ("00, OK,00,00"), or "DRIVE NOT PRESENT"
    uint8_t id[2] = {0, 0};      // the disk ID from the last dos_read_id
};

// Opens the command channel and the buffer; `error` is the drive's answer.
void dos_open(DosClient& c);
// Closes the buffer and the command channel.
void dos_close(DosClient& c);
// I: the drive reads the disk's BAM and ID afresh (the buffer is opened
// again after it).
void dos_initialise(DosClient& c);
// The ID the drive read from the sector headers ($0012-$0013) into `id`;
// 0, 0 when no drive answered.
void dos_read_id(DosClient& c);
// The drive's retry byte at $006A.
void dos_set_retries(DosClient& c, uint8_t retry_byte);
// U1: track t, sector s into `data` (256 bytes). After a read error the
// bytes the controller decoded (22, 23), else 256 fill bytes; `error` and
// `status_char` are the read's.
void dos_read_sector(DosClient& c, int track, int sector, uint8_t* data);
// B-P, the 256 bytes of `data` into the buffer, U2 to track t, sector s.
void dos_write_sector(DosClient& c, int track, int sector, const uint8_t* data);
// N:VORLINK64,id: a blank disk whose headers carry the ID. An ID that the
// DOS's parser cannot take gives its 30 with nothing sent.
void dos_format(DosClient& c, uint8_t id1, uint8_t id2);
