// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/drive1541.h"

#include <cstring>

#include "image/geometry.h"

namespace {

// A disk change: the DOS takes the new disk's ID and reads its BAM before
// it next works on it; the emulation does so as the disk goes in.
void take_new_disk(Drive1541& drive)
{
    drive_take_disk_id(drive);
    if (drive.disk.present) disk_read_sector(drive.disk, kDirectoryTrack, kBamSector, buffer_bytes(drive.memory, kBamBuffer));
}

}  // namespace

Drive1541::Drive1541()
{
    drive_reset(*this);
}

void drive_take_disk_id(Drive1541& drive)
{
    drive.memory.ram[kMasterDiskId] = drive.disk.header_id[0];
    drive.memory.ram[kMasterDiskId + 1] = drive.disk.header_id[1];
}

void drive_pass_time(Drive1541& drive, uint32_t us)
{
    drive.mechanism.idle_us += us;
}

void drive_reset(Drive1541& drive)
{
    // The power-on RAM test leaves every byte 0.
    std::memset(drive.memory.ram, 0, sizeof drive.memory.ram);
    drive_restart(drive);
}

void drive_restart(Drive1541& drive)
{
    channel_close_all(drive.channels);
    drive.memory.ram[kReadRetries] = kPowerOnReadRetries;
    for (int b = 0; b < kBufferCount; b++) set_buffer_pointer(drive.memory, b, 0);
    take_new_disk(drive);
    drive.command = CommandInput{};
    drive.memory_answer = MemoryAnswer{};
    drive.bus = BusState{};
    drive.mechanism.motor_on = false;
    drive.code_requested = false;
    drive.restarts++;
    dos_set_error(drive.error, drive.log, kErrorPowerOn);
    drive_log(drive.log, "reset");
}

bool drive_set_power_on_message(Drive1541& drive, const std::string& text)
{
    if (text.size() > size_t(kPowerOnMessageMax)) return false;
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    std::memcpy(drive.error.power_on, text.c_str(), text.size() + 1);
    if (drive.error.code == kErrorPowerOn) dos_set_error(drive.error, drive.log, kErrorPowerOn);
    return true;
}

bool drive_insert_file(Drive1541& drive, const std::string& path, bool write_protect, std::string& error)
{
    const bool ok = disk_insert_file(drive.disk, path, write_protect, drive.log, error);
    if (ok) drive_log(drive.log, "disk %s inserted%s", path.c_str(), write_protect ? ", write-protected" : "");
    take_new_disk(drive);
    return ok;
}

bool drive_insert_image(Drive1541& drive, const std::vector<uint8_t>& image, bool write_protect,
                        std::string& error)
{
    const bool ok = disk_insert_image(drive.disk, image, write_protect, drive.log, error);
    take_new_disk(drive);
    return ok;
}

void drive_eject(Drive1541& drive)
{
    disk_eject(drive.disk);
}
