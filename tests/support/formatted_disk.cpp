// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/formatted_disk.h"

#include <string>

#include "c64sim/dos_client.h"
#include "drive/drive1541.h"

std::vector<uint8_t> formatted_disk(const std::vector<uint8_t>& image, uint8_t id1, uint8_t id2)
{
    Drive1541 drive;
    std::string error;
    drive_insert_image(drive, image, false, error);
    DosClient dos;
    dos.drive = &drive;
    dos_open(dos);
    dos_format(dos, id1, id2);
    return drive.disk.data;
}
