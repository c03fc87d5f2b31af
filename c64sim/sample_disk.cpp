// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/sample_disk.h"

#include "image/d64_builder.h"

std::vector<uint8_t> sample_disk_image()
{
    D64Builder disk("SAMPLE DISK", "SD");
    disk.add_file("HELLO WORLD", kFilePrg, 3);
    disk.add_file("SPACE LOADER", kFilePrg, 17);
    disk.add_file("HIGHSCORES", kFileSeq, 2);
    disk.add_rel_file("ADDRESSES", 64, 6);
    disk.add_file("TITLE MUSIC", kFileUsr, 24);
    disk.add_file("SAVEGAME", uint8_t(kFilePrg | kFileLocked), 5);
    disk.add_file("BIG PICTURE", kFilePrg, 40);
    disk.add_file("README", kFileSeq, 1);
    return disk.image();
}
