// SPDX-License-Identifier: GPL-3.0-or-later
// How a backup pair's per-sector status characters and an image's error
// bytes stand for the same read results, by the one table of
// image/sector_status.h: "+" is error byte 1, "0" to "9" (errors 20 to 29)
// are 2 to 11, "N" (74, drive not ready) is 15, each both ways without loss.
#pragma once

#include <cstdint>

// Error byte for a status character; a status that no error byte stands for
// ("P", "E", "?", "X" or any other) gives 2 (error 20) and sets `known` to
// false.
uint8_t error_byte_of_status(uint8_t status, bool& known);

// Status character for an error byte: "+" for 0 and 1, "0" to "9" for 2 to
// 11, "N" for 15, "E" for any other value.
uint8_t status_of_error_byte(uint8_t error_byte);
