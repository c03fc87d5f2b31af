// SPDX-License-Identifier: GPL-3.0-or-later
// Whole disks through the converter: an image coded into a Zipcode set and
// converted back gives the image byte for byte, and the Q64 file computed
// from it, whatever the record kinds, their order and the cuts between the
// four files.

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/konvo/konvo_fixture.h"

namespace {

// A formatted disk with files, and sectors that suit each record kind: all
// zeros (fill), long runs and bytes equal to the escapes used below
// (run-length, all of tracks 29 to 31), bytes without a run (literal), also
// at the bank boundaries and in the last sector.
std::vector<uint8_t> sample_image()
{
    D64Builder disk("ROUND TRIP", "RT");
    disk.add_file("FIRST", kFilePrg, 30);
    disk.add_file("SECOND", kFileSeq, 120);
    disk.add_file("THIRD", kFileUsr, 200);
    std::vector<uint8_t> image = disk.image();
    auto sector = [&](int t, int s) { return image.data() + d64_offset_of_index(sector_index(t, s)); };
    for (int t = 29; t <= 31; t++)
        for (int s = 0; s < calcsectors(t); s++)
            for (int i = 0; i < 256; i++) sector(t, s)[i] = uint8_t(i % 50 == 7 ? 0xFE : (i + s) / 40);
    for (int i = 0; i < 256; i++) {
        sector(13, 3)[i] = uint8_t(i * 7 + 1);
        sector(13, 4)[i] = i < 100 ? 0x00 : 0xFE;
        sector(26, 4)[i] = uint8_t(i % 3 == 0 ? 0xFE : i / 16);
        sector(35, 16)[i] = uint8_t(255 - i);
        sector(20, 5)[i] = 0x00;
    }
    return image;
}

// Sectors of each track in the order even, then odd, tracks from 1 to 35.
std::vector<ZipSector> interleaved(ZipKind kind, uint8_t escape)
{
    std::vector<ZipSector> records;
    for (int t = kFirstTrack; t <= kLastTrack; t++)
        for (int start = 0; start < 2; start++)
            for (int s = start; s < calcsectors(t); s += 2) records.push_back({t, s, kind, escape});
    return records;
}

// Where the records of tracks 9, 17 and 26 begin: each file holds whole tracks.
std::vector<size_t> cuts_before_tracks(const ZipcodeStream& stream, const std::vector<ZipSector>& records)
{
    std::vector<size_t> cuts;
    for (int track : {9, 17, 26})
        for (size_t i = 0; i < records.size(); i++)
            if (records[i].track == track) {
                cuts.push_back(stream.record_starts[i]);
                break;
            }
    return cuts;
}

struct Layout {
    const char* name;
    std::vector<ZipSector> records;
    std::function<std::vector<size_t>(const ZipcodeStream&, const std::vector<ZipSector>&)> cuts;
};

std::vector<Layout> layouts()
{
    std::vector<ZipSector> mixed = all_sectors();
    for (size_t i = 0; i < mixed.size(); i++) {
        mixed[i].kind = i % 3 == 0 ? ZipKind::literal : ZipKind::automatic;
        mixed[i].escape = 0xFE;
    }
    std::vector<ZipSector> descending(mixed.rbegin(), mixed.rend());
    auto mid_record = [](const ZipcodeStream& s, const std::vector<ZipSector>&) {
        return std::vector<size_t>{s.record_starts[100] + 1, s.record_starts[300] + 130, s.record_starts[500] + 3};
    };
    return {
        {"whole tracks per file, sectors interleaved", interleaved(ZipKind::automatic, 0x00), cuts_before_tracks},
        {"literal records only", all_sectors(ZipKind::literal), nullptr},
        {"records crossing files, tracks descending", descending, mid_record},
        {"an empty first file and a last file of one byte", all_sectors(ZipKind::automatic, 0xFE),
         [](const ZipcodeStream& s, const std::vector<ZipSector>&) {
             return std::vector<size_t>{0, s.record_starts[400], s.bytes.size() - 1};
         }},
    };
}

class KonvoRoundTripTest : public KonvoTest {};

TEST_F(KonvoRoundTripTest, SetGivesBackTheImageAndItsQ64)
{
    const std::vector<uint8_t> image = sample_image();
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        ZipcodeSet set;
        set.stream = zipcode_stream(image, layout.records);
        if (layout.cuts) set.cuts = layout.cuts(set.stream, layout.records);
        ProgramResult r = convert(set);
        EXPECT_EQ(r.out, success_output("disk", "out.d64", "out.q64"));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same_bytes(d64(), image));
        EXPECT_EQ(q64(), expected_q64(image, set.id1, set.id2));
        std::vector<std::string> left = set_files();
        left.insert(left.end(), {"out.d64", "out.q64"});
        EXPECT_EQ(work_files(), left);
        EXPECT_TRUE(temp_empty());
        std::remove(work.file("out.d64").c_str());
        std::remove(work.file("out.q64").c_str());
    }
}

// The two leading bytes of every file look like a record here, so the
// image would differ if any of them were read as one. The ID is taken in
// file order, all eight bits of each byte.
TEST_F(KonvoRoundTripTest, LeadingBytesAreSkippedAndTheIdComesFromTheFirstFile)
{
    const std::vector<uint8_t> image = sample_image();
    ZipcodeSet set;
    set.stream = zipcode_stream(image, all_sectors());
    for (std::string& lead : set.lead) lead = std::string("\x41\x00", 2);
    set.id1 = 0xFF;
    set.id2 = 0x00;
    ProgramResult r = convert(set);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same_bytes(d64(), image));
    EXPECT_EQ(q64().substr(0, 2), std::string("\xff\x00", 2));
    EXPECT_EQ(q64(), expected_q64(image, 0xFF, 0x00));
}

// Bytes after the 683rd record are never read, even when they would be an
// error as a record.
TEST_F(KonvoRoundTripTest, BytesAfterTheLastRecordAreIgnored)
{
    const std::vector<uint8_t> image = sample_image();
    ZipcodeSet set;
    set.stream = zipcode_stream(image, all_sectors());
    set.stream.bytes += std::string(3000, '\xff') + "\x23\xff";
    ProgramResult r = convert(set);
    EXPECT_EQ(r.out, success_output("disk", "out.d64", "out.q64"));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same_bytes(d64(), image));
}

// The digit prefix goes in front of the whole argument, so a base name
// with a folder in it names files in the folders 1!sub to 4!sub. Names of
// any length work.
TEST_F(KonvoRoundTripTest, BaseNameOfAnyLengthGetsItsPrefixInFront)
{
    const std::vector<uint8_t> image = sample_image();
    const std::string leaf(120, 'n');
    for (char digit = '1'; digit <= '4'; digit++)
        ASSERT_EQ(mkdir(work.file(std::string(1, digit) + "!sub").c_str(), 0700), 0);
    ZipcodeSet set;
    set.stream = zipcode_stream(image, all_sectors());
    ASSERT_TRUE(write_zipcode_set(work.path(), "sub/" + leaf, set));
    const std::string d64_name = std::string(90, 'd') + ".d64";
    const std::string q64_name = std::string(90, 'q') + ".q64";
    ProgramResult r = run({"sub/" + leaf, d64_name, q64_name});
    EXPECT_EQ(r.out, success_output("sub/" + leaf, d64_name, q64_name));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same_bytes(read_file(work.file(d64_name)), image));
    EXPECT_EQ(read_file(work.file(q64_name)), expected_q64(image, set.id1, set.id2));
    EXPECT_TRUE(temp_empty());
}

// A base name with a folder whose set files carry the prefix on their own
// names (zip/1!game), as sets kept in a folder do, is found there when no
// file has the prefix in front of the whole name; a file that has it still
// comes first. Nothing found either way names the file in the folder.
TEST_F(KonvoRoundTripTest, SetInAnotherFolderIsFoundByItsOwnNames)
{
    const std::vector<uint8_t> image = sample_image();
    ZipcodeSet set;
    set.stream = zipcode_stream(image, all_sectors());
    TempDir sets;
    ASSERT_TRUE(write_zipcode_set(sets.path(), "game", set));
    for (const std::string& base : {sets.path() + "/game", sets.path() + "/./game"}) {
        SCOPED_TRACE(base);
        ProgramResult r = run({base, "out.d64", "out.q64"});
        EXPECT_EQ(r.out, success_output(base, "out.d64", "out.q64"));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same_bytes(d64(), image));
        EXPECT_EQ(q64(), expected_q64(image, set.id1, set.id2));
        std::remove(work.file("out.d64").c_str());
        std::remove(work.file("out.q64").c_str());
    }
    {
        SCOPED_TRACE("a file with the prefix in front of the whole name comes first");
        ASSERT_EQ(mkdir(work.file("2!zip").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(work.file("zip").c_str(), 0700), 0);
        ASSERT_TRUE(write_zipcode_set(work.file("zip"), "game", set));
        std::rename(work.file("zip/2!game").c_str(), work.file("2!zip/game").c_str());
        write_file(work.file("zip/2!game"), "not a set file");
        ProgramResult r = run({"zip/game", "out.d64", "out.q64"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(same_bytes(d64(), image));
    }
    {
        SCOPED_TRACE("missing either way");
        std::remove(work.file("zip/3!game").c_str());
        std::remove(work.file("out.d64").c_str());
        std::remove(work.file("out.q64").c_str());
        ProgramResult r = run({"zip/game", "out.d64", "out.q64"});
        EXPECT_EQ(r.out, kTitle + kCreatingTemp + "\nERROR: zip/3!game not found\n\n");
        EXPECT_EQ(r.status, 1);
    }
}

}  // namespace
