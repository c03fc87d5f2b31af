// SPDX-License-Identifier: GPL-3.0-or-later
// The ROM images a C64 runs from: the KERNAL ($E000-$FFFF), BASIC
// ($A000-$BFFF) and the character generator ($D000-$DFFF when CHAREN is low).
// A person gives the images dumped from their own machine, or a freely
// licensed pair; the character ROM is optional (without it the area reads 0,
// which only the picture would show).
#pragma once

#include <cstdint>
#include <string>

constexpr size_t kKernalRomSize = 8192;
constexpr size_t kBasicRomSize = 8192;
constexpr size_t kCharRomSize = 4096;

struct RomImages {
    uint8_t kernal[kKernalRomSize] = {};
    uint8_t basic[kBasicRomSize] = {};
    uint8_t chargen[kCharRomSize] = {};
    bool has_chargen = false;
};

// Reads the images; `chargen_path` may be empty. False with `error` naming
// the file and what is wrong with it (missing, or not the ROM's size).
bool rom_images_load(RomImages& roms, const std::string& kernal_path, const std::string& basic_path,
                     const std::string& chargen_path, std::string& error);
