// SPDX-License-Identifier: GPL-3.0-or-later
#include "d64pair/error_codes.h"

#include "image/d64_variants.h"
#include "image/sector_status.h"

uint8_t error_byte_of_status(uint8_t status, bool& known)
{
    const uint8_t byte = error_byte_of_status_char(status, known);
    return known ? byte : kErrorByteFirst;
}

uint8_t status_of_error_byte(uint8_t error_byte)
{
    return status_of_image_error_byte(error_byte);
}
