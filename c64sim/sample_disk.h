// SPDX-License-Identifier: GPL-3.0-or-later
// The disk in the simulated drive when no image file is given.
#pragma once

#include <cstdint>
#include <vector>

// A named, formatted disk with files of several types and sizes, one of them
// locked, so that every column of a directory listing shows something.
std::vector<uint8_t> sample_disk_image();
