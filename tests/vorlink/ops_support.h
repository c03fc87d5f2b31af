// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the operation tests: fixture disks, sector records and
// the simulated C64's log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A formatted disk with a few files whose every other sector holds a
// pattern of its own, so that a misplaced sector shows in a comparison.
std::vector<uint8_t> patterned_disk();

// The Q64 companion a backup of `image` gives: the ID, then "+", 7 and the
// exclusive-or of each sector.
std::string default_q64(const std::vector<uint8_t>& image, uint8_t id1, uint8_t id2);

// The disk ID the simulated drive reports: the BAM's bytes 0xA2 and 0xA3.
uint8_t bam_id1(const std::vector<uint8_t>& image);
uint8_t bam_id2(const std::vector<uint8_t>& image);

std::string as_string(const std::vector<uint8_t>& bytes);

// The 261-byte record that a clean read of track t, sector s of `image`
// gives: status "+", marker 7, the data and their exclusive-or.
void clean_record(const std::vector<uint8_t>& image, int track, int sector, uint8_t* record);

// The names in a directory, sorted and joined by spaces: shows at a glance
// that no temporary or half-written file is left.
class TempDir;
std::string directory_names(const TempDir& dir);

// Log lines that contain `text`, and whether any does.
int log_count(const std::vector<std::string>& lines, const std::string& text);
bool log_has(const std::vector<std::string>& lines, const std::string& text);
// Index of the first line at or after `from` that contains `text`, or -1.
int log_find(const std::vector<std::string>& lines, const std::string& text, int from = 0);
