// How a backup pair's per-sector status characters and an image's error
// bytes stand for the same read results. A status is "+" for a good sector
// and otherwise the last digit of the drive's error number (20 to 29); an
// error byte is 1 for a good sector and 2 to 11 for the errors 20 to 29.
#pragma once

#include <cstdint>

// Error byte for a status character: "+" gives 1, a digit d gives 2 + d,
// anything else gives 2 (error 20) and sets `known` to false.
uint8_t error_byte_of_status(uint8_t status, bool& known);

// Status character for an error byte: "+" for 0 and 1, the last digit of
// the error for 2 to 11, "?" for any other value.
uint8_t status_of_error_byte(uint8_t error_byte);
