#include "drive/drive1541.h"

#include <cstring>

Drive1541::Drive1541()
{
    drive_reset(*this);
}

void drive_take_disk_id(Drive1541& drive)
{
    drive.memory.ram[kMasterDiskId] = drive.disk.header_id[0];
    drive.memory.ram[kMasterDiskId + 1] = drive.disk.header_id[1];
}

void drive_reset(Drive1541& drive)
{
    channel_close_all(drive.channels);
    std::memset(drive.memory.ram, 0, sizeof drive.memory.ram);
    drive.memory.ram[kReadRetries] = kPowerOnReadRetries;
    for (int b = 0; b < kBufferCount; b++) set_buffer_pointer(drive.memory, b, 0);
    drive_take_disk_id(drive);
    drive.command = CommandInput{};
    drive.memory_answer = MemoryAnswer{};
    drive.bus = BusState{};
    dos_set_error(drive.error, drive.log, kErrorPowerOn);
    drive_log(drive.log, "reset");
}

bool drive_insert_file(Drive1541& drive, const std::string& path, bool write_protect, std::string& error)
{
    const bool ok = disk_insert_file(drive.disk, path, write_protect, drive.log, error);
    if (ok) drive_log(drive.log, "disk %s inserted%s", path.c_str(), write_protect ? ", write-protected" : "");
    drive_take_disk_id(drive);
    return ok;
}

bool drive_insert_image(Drive1541& drive, const std::vector<uint8_t>& image, bool write_protect,
                        std::string& error)
{
    const bool ok = disk_insert_image(drive.disk, image, write_protect, drive.log, error);
    drive_take_disk_id(drive);
    return ok;
}

void drive_eject(Drive1541& drive)
{
    disk_eject(drive.disk);
}
