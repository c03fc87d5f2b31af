// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/rom_images.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Reads exactly `size` bytes from `path` into `to`; a file of another size is
// not the ROM asked for.
bool read_image(const std::string& path, const char* what, uint8_t* to, size_t size, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::string("cannot read the ") + what + " ROM " + path + ": " + std::strerror(errno);
        return false;
    }
    const size_t got = std::fread(to, 1, size, f);
    const bool longer = got == size && std::fgetc(f) != EOF;
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = std::string("cannot read the ") + what + " ROM " + path;
        return false;
    }
    if (got != size || longer) {
        error = std::string("the ") + what + " ROM " + path + " is not " + std::to_string(size) +
                " bytes long";
        return false;
    }
    return true;
}

}  // namespace

bool rom_images_load(RomImages& roms, const std::string& kernal_path, const std::string& basic_path,
                     const std::string& chargen_path, std::string& error)
{
    if (!read_image(kernal_path, "KERNAL", roms.kernal, kKernalRomSize, error)) return false;
    if (!read_image(basic_path, "BASIC", roms.basic, kBasicRomSize, error)) return false;
    roms.has_chargen = !chargen_path.empty();
    if (roms.has_chargen && !read_image(chargen_path, "character", roms.chargen, kCharRomSize, error)) return false;
    return true;
}
