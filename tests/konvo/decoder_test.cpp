// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding of hand-made records: where each kind of record puts its
// bytes, and what a damaged set gives: the pair all the same, every sector
// without a clean record marked 'X', the first fault named, status 1.

#include <string>
#include <vector>

#include "image/geometry.h"
#include "tests/konvo/konvo_fixture.h"

namespace {

// Bytes the decoder must have stored, starting at an image offset.
struct Patch {
    long offset;
    std::string bytes;
};

std::string bytes(int count, int value)
{
    return std::string(size_t(count), char(value));
}

long offset_of(int track, int sector)
{
    return d64_offset_of_index(sector_index(track, sector));
}

std::vector<uint8_t> patched_blank(const std::vector<Patch>& patches)
{
    std::vector<uint8_t> image = blank_image();
    for (const Patch& p : patches)
        for (size_t i = 0; i < p.bytes.size(); i++) image[size_t(p.offset) + i] = uint8_t(p.bytes[i]);
    return image;
}

std::string sector_bytes_0_to_255()
{
    std::string data;
    for (int i = 0; i < 256; i++) data += char(i);
    return data;
}

const std::string kWriting = "\nWriting out.d64 as D64-File\nWriting out.q64 as Q64-File\n\n";

std::string damaged_pair(int count)
{
    return "\nERROR: out.d64 and out.q64 hold " + std::to_string(count) + " damaged sector" +
           (count == 1 ? "" : "s") + ", marked X in out.q64\n\n";
}

struct DecoderCase {
    const char* name;
    std::vector<std::string> records;  // then fill records for the sectors they leave out
    std::vector<Patch> expected;       // on a blank image
};

// Each record codes exactly its sector's 256 bytes. The records that follow
// would be read out of step if one were read a byte too long or too short.
const std::vector<DecoderCase> kCleanCases = {
    {"literal record",
     {literal_record(18, 0, reinterpret_cast<const uint8_t*>(sector_bytes_0_to_255().data()))},
     {{offset_of(18, 0), sector_bytes_0_to_255()}}},
    {"fill record of 3 bytes", {fill_record(1, 0, 0xE5)}, {{0, bytes(256, 0xE5)}}},
    {"track byte 0xC5 is a run-length record for track 5",
     {raw_run_length_record(0xC5, 0, 4, 0x00, std::string("\x00\xff\x99\x99", 4))},
     {{offset_of(5, 0), bytes(256, 0x99)}}},
    {"R = 0 stores nothing but counts 3",
     {raw_run_length_record(0x81, 1, 7, 0x00, std::string("\x00\x00\x55\x00\xff\x66\x66", 7))},
     {{offset_of(1, 1), bytes(256, 0x66)}}},
    {"a byte equal to the escape is coded as a run of 1",
     {raw_run_length_record(0x81, 3, 6, 0x99, "\x99\x01\x99\x99\xff\x42")},
     {{offset_of(1, 3), "\x99" + bytes(255, 0x42)}}},
    {"a run starting at N - 2 is read whole",
     {raw_run_length_record(0x81, 4, 5, 0x00, std::string("\x00\xfd\x77\x00\x03\x88", 6))},
     {{offset_of(1, 4), bytes(253, 0x77) + bytes(3, 0x88)}}},
    {"a run starting at N - 1 is read whole",
     {raw_run_length_record(0x81, 4, 5, 0x00, std::string("\x11\x12\x13\x14\x00\xfc\x77", 7))},
     {{offset_of(1, 4), "\x11\x12\x13\x14" + bytes(252, 0x77)}}},
    {"the last sector of the image", {fill_record(35, 16, 0x5A)}, {{offset_of(35, 16), bytes(256, 0x5A)}}},
};

class KonvoDecoderTest : public KonvoTest {
protected:
    void remove_outputs()
    {
        std::remove(work.file("out.d64").c_str());
        std::remove(work.file("out.q64").c_str());
    }
};

TEST_F(KonvoDecoderTest, RecordKindsStoreTheirBytes)
{
    for (const DecoderCase& c : kCleanCases) {
        SCOPED_TRACE(c.name);
        ZipcodeSet set;
        set.stream = stream_of(c.records);
        const std::vector<uint8_t> image = patched_blank(c.expected);
        ProgramResult r = convert(set);
        EXPECT_EQ(r.out, success_output("disk", "out.d64", "out.q64"));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same_bytes(d64(), image));
        EXPECT_EQ(q64(), expected_q64(image, set.id1, set.id2));
        remove_outputs();
    }
}

// A damaged set: what it should give, sector by sector, and what is said.
struct DamageCase {
    const char* name;
    ZipcodeStream stream;
    std::vector<Patch> expected;  // on a blank image
    std::vector<int> damaged;     // sector indexes marked X
    std::string messages;         // after the writing messages, before the last
};

ZipcodeStream cut_at(ZipcodeStream stream, size_t record, const std::string& part)
{
    stream.bytes.resize(stream.record_starts[record]);
    stream.bytes += part;
    return stream;
}

std::vector<DamageCase> damage_cases()
{
    const int last = sector_index(35, 16);
    const std::string no_record = "\nERROR: track 35, sector 16 is damaged: no record gives it";
    auto stray = [](int number, int track, int sector) {
        return "\nERROR: record " + std::to_string(number) + " names track " + std::to_string(track) +
               ", sector " + std::to_string(sector) + ", which is not on the disk";
    };
    std::vector<DamageCase> cases = {
        {"a sector named twice and another never",
         stream_of({fill_record(3, 4, 0xAA), fill_record(3, 4, 0xBB)}),
         {{offset_of(3, 4), bytes(256, 0xBB)}},
         {last},
         no_record},
        {"a run-length record that overruns its sector",
         stream_of({raw_run_length_record(0x81, 20, 5, 0x00, std::string("\x00\xff\x11\x22\x33", 5))}),
         {{offset_of(1, 20), bytes(255, 0x11) + "\x22"}},
         {sector_index(1, 20)},
         "\nERROR: track 1, sector 20 is damaged: its record runs over, 257 of 256 bytes"},
        {"a run-length record that stops short",
         stream_of({raw_run_length_record(0x83, 5, 3, 0x00, std::string("\x00\x0a\xbb", 3))}),
         {{offset_of(3, 5), bytes(10, 0xBB)}},
         {sector_index(3, 5)},
         "\nERROR: track 3, sector 5 is damaged: its record stops short, 10 of 256 bytes"},
        {"a short record after a good one keeps the rest of the sector",
         stream_of({fill_record(3, 5, 0xAA), raw_run_length_record(0x83, 5, 3, 0x00, std::string("\x00\x0a\xbb", 3))}),
         {{offset_of(3, 5), bytes(10, 0xBB) + bytes(246, 0xAA)}},
         {sector_index(3, 5), last},
         "\nERROR: track 3, sector 5 is damaged: its record stops short, 10 of 256 bytes"},
        // Track 35 first: tracks 1 to 34 are written out before the records
        // for them come, which then go into the file where their sectors lie.
        {"a short record for a track written out already",
         stream_of({fill_record(35, 0, 0x22), raw_run_length_record(0x81, 0, 3, 0x00, std::string("\x00\x0a\xbb", 3))}),
         {{offset_of(35, 0), bytes(256, 0x22)}, {0, bytes(10, 0xBB)}},
         {0},
         "\nERROR: track 1, sector 0 is damaged: its record stops short, 10 of 256 bytes"},
        {"a short record after a good one, both for a track written out already",
         stream_of({fill_record(35, 0, 0x22), fill_record(1, 0, 0xAA),
                    raw_run_length_record(0x81, 0, 3, 0x00, std::string("\x00\x0a\xbb", 3))}),
         {{offset_of(35, 0), bytes(256, 0x22)}, {0, bytes(10, 0xBB) + bytes(246, 0xAA)}},
         {0, last},
         "\nERROR: track 1, sector 0 is damaged: its record stops short, 10 of 256 bytes"},
        {"a run-length record with N = 0",
         stream_of({raw_run_length_record(0x82, 7, 0, 0x00, "")}),
         {},
         {sector_index(2, 7)},
         "\nERROR: track 2, sector 7 is damaged: its record stops short, 0 of 256 bytes"},
    };

    // A record that names no sector of the disk takes a record's place and
    // goes nowhere; its body is read past, so the records after it are in step.
    struct Stray {
        std::string record;
        int track, sector;
    };
    const uint8_t data[256] = {9, 8, 7};
    const Stray strays[] = {
        {fill_record(1, 21, 0xE5), 1, 21},
        {fill_record(35, 17, 0xE5), 35, 17},
        {literal_record(0, 0, data), 0, 0},
        {raw_run_length_record(0x80 | 36, 0, 3, 0x00, std::string("\x00\xff\x01", 3)), 36, 0},
        {raw_run_length_record(0xFF, 255, 1, 0x00, "\x01"), 63, 255},
    };
    for (const Stray& s : strays)
        cases.push_back({"a record that names no sector of the disk", stream_of({s.record}), {}, {last},
                         stray(1, s.track, s.sector) + no_record});

    // The stream ends early: whatever came before stands, every sector from
    // the cut record on is missing.
    struct Cut {
        const char* name;
        std::string part;  // what the stream holds of record 595
        std::vector<Patch> kept;
        std::string fault;
    };
    const uint8_t sector[256] = {1, 2, 3};
    const int cut_record = 594;  // track 30, sector 14 in a stream in sector order
    const std::string at_cut = "\nERROR: track 30, sector 14 is damaged: ";
    const Cut cuts[] = {
        {"at a record boundary", "", {}, at_cut + "no record gives it"},
        {"after the track byte", "\x1e", {}, at_cut + "no record gives it"},
        {"inside a literal body", literal_record(30, 14, sector).substr(0, 100),
         {{offset_of(30, 14), std::string("\x01\x02\x03", 3) + bytes(95, 0)}}, at_cut + "the set ends inside its record"},
        {"before the fill value", fill_record(30, 14, 0).substr(0, 2), {}, at_cut + "the set ends inside its record"},
        {"after the count byte", std::string("\x9e\x0e\x03", 3), {}, at_cut + "the set ends inside its record"},
        {"inside a run", std::string("\x9e\x0e\x03\x00\x00\x05", 6), {}, at_cut + "the set ends inside its record"},
        {"inside a run that overhangs the count", std::string("\x9e\x0e\x02\x00\x00\x05", 6), {},
         at_cut + "the set ends inside its record"},
    };
    for (const Cut& c : cuts) {
        std::vector<int> missing;
        for (int i = cut_record; i < kTotalSectors; i++) missing.push_back(i);
        cases.push_back({c.name, cut_at(stream_of({}), size_t(cut_record), c.part), c.kept, missing,
                         "\nERROR: Unexpected End Of File in record 595 of 683" + c.fault});
    }
    return cases;
}

TEST_F(KonvoDecoderTest, DamagedSetGivesThePairWithItsDamagedSectorsMarked)
{
    for (const DamageCase& c : damage_cases()) {
        SCOPED_TRACE(c.name + (": " + c.messages));
        ZipcodeSet set;
        set.stream = c.stream;
        const std::vector<uint8_t> image = patched_blank(c.expected);
        ProgramResult r = convert(set);
        EXPECT_EQ(r.out, kTitle + kCreatingTemp + reading_message("disk") + kWriting + c.messages +
                             damaged_pair(int(c.damaged.size())));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(same_bytes(d64(), image));
        EXPECT_EQ(q64(), expected_q64(image, set.id1, set.id2, c.damaged));
        std::vector<std::string> left = set_files();
        left.insert(left.end(), {"out.d64", "out.q64"});
        EXPECT_EQ(work_files(), left);
        EXPECT_TRUE(temp_empty());
        remove_outputs();
    }
}

// A set file cut short in the middle of the set: the records after the cut
// are read out of step, so whatever they name, the set cannot pass for a
// good one.
TEST_F(KonvoDecoderTest, SetFileCutShortIsNeverASuccess)
{
    ZipcodeSet set;
    std::vector<uint8_t> image(static_cast<size_t>(kD64Size));
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i * 7 + i / 256);
    set.stream = zipcode_stream(image, all_sectors(ZipKind::literal));
    ASSERT_TRUE(write_zipcode_set(work.path(), "disk", set));
    const std::string second = read_file(work.file("2!disk"));
    write_file(work.file("2!disk"), second.substr(0, second.size() / 2));
    ProgramResult r = run({"disk", "out.d64", "out.q64"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nERROR: out.d64 and out.q64 hold "), std::string::npos) << r.out;
    EXPECT_EQ(d64().size(), size_t(kD64Size));
    EXPECT_NE(q64().find('X'), std::string::npos);
}

}  // namespace
