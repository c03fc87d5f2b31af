// SPDX-License-Identifier: GPL-3.0-or-later
// A disk as a restore's format leaves it, for tests that check what a
// restore cut short or passed over left on the drive's disk.
#pragma once

#include <cstdint>
#include <vector>

// `image` after the drive's N: with the ID id1, id2, before any track is
// written: every sector blank as the DOS writes it, a new BAM and directory.
std::vector<uint8_t> formatted_disk(const std::vector<uint8_t>& image, uint8_t id1, uint8_t id2);
