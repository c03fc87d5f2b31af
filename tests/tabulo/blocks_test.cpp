// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabulo/blocks.h"

#include <gtest/gtest.h>

#include "image/geometry.h"

// The lister counts sector positions zone by zone on its own; every sector
// of the disk must land where the shared geometry puts it.
TEST(TabuloCalcBlock, AgreesWithTheDiskGeometryOnEverySector)
{
    for (int track = 1; track <= 35; track++)
        for (int sector = 0; sector < calcsectors(track); sector++)
            ASSERT_EQ(calc_block(int16_t(track), int16_t(sector)), sector_index(track, sector))
                << "track " << track << " sector " << sector;
}

TEST(TabuloValidBlock, AcceptsOnlyTheSectorsOfTheDirectoryTrack)
{
    struct Case {
        int16_t track, sector;
        int valid;
    } cases[] = {
        {18, 0, 1}, {18, 1, 1}, {18, 18, 1}, {18, 19, 0}, {18, -1, 0}, {18, 255, 0},
        {17, 1, 0}, {19, 1, 0}, {0, 0, 0},   {0, 1, 0},   {255, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valid_block(c.track, c.sector), c.valid) << "track " << c.track << " sector " << c.sector;
}
