// SPDX-License-Identifier: GPL-3.0-or-later
// The status characters against the drive's error numbers and an image's
// error bytes: each read error maps both ways without loss, and the
// statuses that stand for no single drive error have no error byte.
#include "image/sector_status.h"

#include <gtest/gtest.h>

namespace {

struct StatusRow {
    uint8_t status;
    int dos_error;       // -1: none
    int error_byte;      // -1: none
};

const StatusRow kRows[] = {
    {'+', 0, 1},   {'0', 20, 2},  {'1', 21, 3},  {'2', 22, 4},  {'3', 23, 5},  {'4', 24, 6},
    {'5', 25, 7},  {'6', 26, 8},  {'7', 27, 9},  {'8', 28, 10}, {'9', 29, 11}, {'N', 74, 15},
    {'P', -1, -1}, {'E', -1, -1}, {'?', -1, -1}, {'X', -1, -1},
};

TEST(SectorStatus, EveryRowOfTheTable)
{
    for (const StatusRow& row : kRows) {
        SCOPED_TRACE(testing::Message() << "status '" << char(row.status) << "'");
        EXPECT_EQ(dos_error_of_status(row.status), row.dos_error);
        bool known = false;
        const uint8_t byte = error_byte_of_status_char(row.status, known);
        EXPECT_EQ(known, row.error_byte >= 0);
        if (row.dos_error >= 0) {
            EXPECT_EQ(status_of_dos_error(row.dos_error), row.status);
        }
        if (row.error_byte >= 0) {
            EXPECT_EQ(byte, row.error_byte);
            EXPECT_EQ(status_of_image_error_byte(uint8_t(row.error_byte)), row.status);
        }
        EXPECT_STRNE(status_meaning(row.status), "unknown status");
    }
}

TEST(SectorStatus, NumbersAndBytesOutsideTheTable)
{
    EXPECT_EQ(status_of_dos_error(66), 'E');
    EXPECT_EQ(status_of_dos_error(70), 'E');
    EXPECT_EQ(status_of_image_error_byte(0), '+');
    for (int byte : {12, 13, 14, 16, 0xFF}) EXPECT_EQ(status_of_image_error_byte(uint8_t(byte)), 'E') << byte;
    bool known = true;
    EXPECT_EQ(error_byte_of_status_char('a', known), 0);
    EXPECT_FALSE(known);
    EXPECT_EQ(dos_error_of_status(0), -1);
}

}  // namespace
