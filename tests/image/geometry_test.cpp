// SPDX-License-Identifier: GPL-3.0-or-later
// Disk geometry: sector counts per zone, sector indices and the offsets of a
// sector in the D64 image and the Q64 companion, and the default checksum.
#include "image/geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SectorPosition {
    int track, sector;
    int index;
    long d64_offset;
    long q64_offset;  // first of the sector's three companion bytes
};

// The sectors on both sides of each zone boundary and the disk's two ends.
const SectorPosition kPositions[] = {
    {1, 0, 0, 0, 2},
    {1, 20, 20, 5120, 62},
    {2, 0, 21, 5376, 65},
    {17, 20, 356, 91136, 1070},
    {18, 0, 357, 91392, 1073},
    {18, 1, 358, 91648, 1076},
    {24, 18, 489, 125184, 1469},
    {25, 0, 490, 125440, 1472},
    {30, 17, 597, 152832, 1793},
    {31, 0, 598, 153088, 1796},
    {35, 16, 682, 174592, 2048},
};

TEST(Geometry, SectorIndexAndFileOffsets)
{
    for (const SectorPosition& p : kPositions) {
        SCOPED_TRACE(testing::Message() << "track " << p.track << " sector " << p.sector);
        EXPECT_EQ(sector_index(p.track, p.sector), p.index);
        // The transfer tool reaches a track by summing the tracks below it.
        EXPECT_EQ(sectors_before_track(p.track) + p.sector, p.index);
        EXPECT_EQ(d64_offset_of_index(p.index), p.d64_offset);
        EXPECT_EQ(q64_offset_of_index(p.index), p.q64_offset);
    }
}

TEST(Geometry, LastSectorEndsBothFiles)
{
    EXPECT_EQ(d64_offset_of_index(682) + kSectorBytes, kD64Size);
    EXPECT_EQ(q64_offset_of_index(682) + kQ64BytesPerSector, kQ64Size);
    EXPECT_EQ(sectors_before_track(kLastTrack + 1), kTotalSectors);
    EXPECT_EQ(sectors_before_track(1), 0);
    EXPECT_EQ(sectors_before_track(0), 0);
}

TEST(Geometry, ZoneTableAgreesWithSectorCounts)
{
    for (const DiskZone& zone : kZones) {
        SCOPED_TRACE(testing::Message() << "zone from track " << zone.first_track);
        EXPECT_EQ(zone.first_index, sectors_before_track(zone.first_track));
        EXPECT_EQ(zone.d64_offset, long(zone.first_index) * kSectorBytes);
        for (int t = zone.first_track; t <= zone.last_track; t++)
            EXPECT_EQ(calcsectors(t), zone.sectors_per_track) << "track " << t;
    }
}

TEST(Geometry, CalcsectorsAtZoneEdgesAndOutOfRange)
{
    const struct {
        int track, sectors;
    } cases[] = {{-5, 21}, {0, 21}, {1, 21}, {17, 21}, {18, 19}, {24, 19}, {25, 18},
                 {30, 18}, {31, 17}, {35, 17}, {36, 17}, {200, 17}};
    for (const auto& c : cases) EXPECT_EQ(calcsectors(c.track), c.sectors) << "track " << c.track;
}

TEST(Geometry, DefaultChecksumIsExclusiveOrOfData)
{
    struct Case {
        std::vector<std::pair<int, uint8_t>> bytes;  // nonzero bytes: offset, value
        uint8_t checksum;
    };
    const Case cases[] = {
        {{}, 0x00},
        {{{0, 1}, {1, 2}, {2, 3}}, 0x00},
        {{{0, 0x41}}, 0x41},
        {{{255, 0x41}}, 0x41},
        {{{0, 0x0F}, {128, 0xF0}, {255, 0x81}}, 0x7E},
    };
    for (const Case& c : cases) {
        uint8_t data[kSectorBytes] = {};
        for (const auto& b : c.bytes) data[b.first] = b.second;
        EXPECT_EQ(sector_checksum(data), c.checksum);
    }
}

TEST(Geometry, TrackBufferSizes)
{
    EXPECT_EQ(kRecordSize, 261);
    EXPECT_EQ(calcsectors(1) * kRecordSize, 5481);
    EXPECT_EQ(calcsectors(35) * kRecordSize, 4437);
    EXPECT_EQ(kTrackBufferSize, 5481);
    EXPECT_EQ(kBackupBufferSize, 5742);
}

}  // namespace
