// SPDX-License-Identifier: GPL-3.0-or-later
// A 1541 on the serial bus: the drive's RAM, the disk in it, its channels,
// the DOS's error state and the bus's state, each in its own unit. bus.h is
// how the C64 reaches it; this header is how the machine around it builds
// it, inserts a disk and hears its log.
//
// The drive's own 6502 and its VIAs are drive/drive_cpu.h: M-E asks for it
// here and the machine around the drive starts it. Not emulated: B-E and
// the U3-U8 jumps, relative files, and B-A/B-F.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drive/channels.h"
#include "drive/controller.h"
#include "drive/disk.h"
#include "drive/dos_error.h"
#include "drive/drive_log.h"
#include "drive/drive_memory.h"

constexpr uint8_t kDriveDevice = 8;

// The command line or file name being sent, kept in RAM at kCommandLine.
// Bytes that come when the line is full are dropped, as on the drive.
struct CommandInput {
    int length = 0;
};

// What an M-R left to be read from the command channel.
struct MemoryAnswer {
    uint8_t bytes[256] = {};
    int length = 0;
    int position = 0;
};

enum class BusRole : uint8_t { Idle, Listening, Talking };

struct BusState {
    BusRole role = BusRole::Idle;
    int channel = 0;
    uint8_t command = 0;  // kBusData, kBusOpen or kBusClose from the secondary address
};

struct Drive1541 {
    uint8_t device = kDriveDevice;
    DriveMemory memory;
    Disk disk;
    Mechanism mechanism;
    ChannelTable channels;
    DosError error;
    CommandInput command;
    MemoryAnswer memory_answer;
    BusState bus;
    DriveLog log;
    // The time all formats have taken since power-on, in microseconds of a
    // 1541, so that a log can tell the format apart from the other jobs.
    uint64_t format_us = 0;
    // Set by the drive's CPU as it is attached: without it M-E is refused.
    bool cpu_attached = false;
    // M-E: drive code to start at `code_address` once the DOS has let go
    // of the bus; cleared by the drive's CPU as it starts the code.
    bool code_requested = false;
    uint16_t code_address = 0;
    // Drive code runs (or stopped in it): the DOS does not answer the bus.
    bool code_running = false;
    // Counts the DOS's restarts (power-on, UI, UJ), so that the drive's CPU
    // sets its chips up again as the DOS does.
    uint32_t restarts = 0;

    Drive1541();
};

// As at power-on or after UJ: channels closed, RAM cleared and set up, the
// disk ID taken from the disk, and the message 73.
void drive_reset(Drive1541& drive);
// UI: the DOS restarted without its RAM test, as at power-on but with the
// RAM kept (drive code stays where it was put): every channel closed, the
// DOS's own variables set up again ($6A back to 5), the message 73.
void drive_restart(Drive1541& drive);
// Replaces the power-on message that reset and UI leave (for example
// "73,CBM DOS V3.0 1571,00,00" from another drive); empty: the DOS's own.
// False when it is longer than kPowerOnMessageMax or holds a byte outside
// printable ASCII.
bool drive_set_power_on_message(Drive1541& drive, const std::string& text);
// Inserts a disk image file (either size); every write goes into it at once.
// With `write_protect` every write and format fails with 26.
bool drive_insert_file(Drive1541& drive, const std::string& path, bool write_protect, std::string& error);
// Inserts an image held in memory only.
bool drive_insert_image(Drive1541& drive, const std::vector<uint8_t>& image, bool write_protect,
                        std::string& error);
void drive_eject(Drive1541& drive);
// Copies the disk's header ID to the master ID in RAM, as an initialise does.
void drive_take_disk_id(Drive1541& drive);
// Counts `us` of the drive's time as passing without a job (the motor
// stops after a while).
void drive_pass_time(Drive1541& drive, uint32_t us);
