// The decoding of hand-made records: where each kind of record puts its
// bytes, the image offsets of tracks and sectors, the records that have no
// place in the image, and streams that end too early.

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

struct DecoderCase {
    const char* name;
    std::vector<std::string> records;  // then empty records up to 683
    std::vector<Patch> expected;       // on a blank image
};

// Every case is followed by empty 4-byte records; a record read one byte too
// long or too short puts them out of step, which ends the run with an error.
const std::vector<DecoderCase> kDecoderCases = {
    {"no record stores anything: every sector stays 0x47", {}, {}},
    {"literal record",
     {literal_record(18, 0, reinterpret_cast<const uint8_t*>(sector_bytes_0_to_255().data()))},
     {{offset_of(18, 0), sector_bytes_0_to_255()}}},
    {"fill record of 3 bytes", {fill_record(1, 0, 0xE5)}, {{0, bytes(256, 0xE5)}}},
    {"track byte 0xC5 is a run-length record for track 5",
     {raw_run_length_record(0xC5, 0, 1, 0x00, "\x99")},
     {{offset_of(5, 0), "\x99"}}},
    {"N = 0 stores nothing and keeps the earlier contents",
     {fill_record(1, 2, 0x11), raw_run_length_record(0x81, 2, 0, 0x00, "")},
     {{offset_of(1, 2), bytes(256, 0x11)}}},
    {"R = 0 stores nothing but counts 3",
     {raw_run_length_record(0x81, 1, 4, 0x00, std::string("\x00\x00\x55\x66", 4))},
     {{offset_of(1, 1), "\x66"}}},
    {"a byte equal to the escape is coded as a run of 1",
     {raw_run_length_record(0x81, 3, 4, 0x99, "\x99\x01\x99\x42")},
     {{offset_of(1, 3), "\x99\x42"}}},
    {"a run starting at N - 2 is read whole",
     {raw_run_length_record(0x81, 4, 2, 0x00, std::string("\x00\x03\x77", 3))},
     {{offset_of(1, 4), "\x77\x77\x77"}}},
    {"a run starting at N - 1 is read whole",
     {raw_run_length_record(0x81, 4, 3, 0x00, std::string("\x21\x22\x00\x02\x77", 5))},
     {{offset_of(1, 4), "\x21\x22\x77\x77"}}},
    {"257 bytes run on into byte 0 of the next sector in image order",
     {raw_run_length_record(0x81, 20, 5, 0x00, std::string("\x00\xff\x11\x22\x33", 5))},
     {{offset_of(1, 20), bytes(255, 0x11) + "\x22"}, {offset_of(2, 0), "\x33"}}},
    {"a record running on from bank 1 into bank 2",
     {raw_run_length_record(0x80 | 13, 3, 6, 0x00, std::string("\x00\xff\x11\x00\x02\x22", 6))},
     {{offset_of(13, 3), bytes(255, 0x11) + "\x22"}, {offset_of(13, 4), "\x22"}}},
    {"a record running on from bank 2 into bank 3",
     {raw_run_length_record(0x80 | 26, 3, 6, 0x00, std::string("\x00\xff\x11\x00\x02\x22", 6))},
     {{offset_of(26, 3), bytes(255, 0x11) + "\x22"}, {offset_of(26, 4), "\x22"}}},
    {"bytes run on past the image end are not written out",
     {raw_run_length_record(0x80 | 35, 16, 6, 0x00, std::string("\x00\xff\x11\x00\x09\x22", 6))},
     {{offset_of(35, 16), bytes(255, 0x11) + "\x22"}}},
    {"a later record for the same sector overwrites the earlier",
     {fill_record(3, 4, 0xAA), fill_record(3, 4, 0xBB)},
     {{offset_of(3, 4), bytes(256, 0xBB)}}},
    {"a short run-length record overwrites only its own bytes",
     {fill_record(3, 5, 0xAA), raw_run_length_record(0x83, 5, 3, 0x00, std::string("\x00\x0a\xbb", 3))},
     {{offset_of(3, 5), bytes(10, 0xBB) + bytes(246, 0xAA)}}},
};

class KonvoDecoderTest : public KonvoTest {
protected:
    // Converts the records and checks the run and both output files.
    void expect_image(const std::vector<std::string>& records, const std::vector<uint8_t>& image)
    {
        ZipcodeSet set;
        set.stream = stream_of(records);
        ProgramResult r = convert(set);
        EXPECT_EQ(r.out, success_output("disk", "out.d64", "out.q64"));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same_bytes(d64(), image));
        EXPECT_EQ(q64(), expected_q64(image, set.id1, set.id2));
        std::remove(work.file("out.d64").c_str());
        std::remove(work.file("out.q64").c_str());
    }

    // Converts the records, expecting the run to fail with `message` after
    // the reading message and to leave nothing behind.
    void expect_failure(const ZipcodeStream& stream, const std::string& message)
    {
        ProgramResult r = convert(stream);
        EXPECT_EQ(r.out, kTitle + kCreatingTemp + reading_message("disk") + message);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(work_files(), set_files());
        EXPECT_TRUE(temp_empty());
    }
};

TEST_F(KonvoDecoderTest, RecordKindsStoreTheirBytes)
{
    for (const DecoderCase& c : kDecoderCases) {
        SCOPED_TRACE(c.name);
        expect_image(c.records, patched_blank(c.expected));
    }
}

// One fill record for the sector; offsets from the image end up to 180000
// are accepted, but their bytes are not part of the D64 file.
TEST_F(KonvoDecoderTest, TrackAndSectorGiveTheImageOffset)
{
    struct Case {
        int track, sector;
        long offset;
    };
    const Case cases[] = {
        {1, 0, 0},            {1, 21, 5376},        {13, 3, 65280},       {13, 4, 65536},
        {17, 20, 91136},      {18, 0, 91392},       {18, 1, 91648},       {24, 18, 125184},
        {25, 0, 125440},      {26, 4, 131072},      {30, 17, 152832},     {31, 0, 153088},
        {35, 16, 174592},     {35, 17, 174848},     {35, 37, 179968},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.track) + "/" + std::to_string(c.sector));
        std::vector<Patch> stored;
        if (c.offset < kD64Size) stored.push_back({c.offset, bytes(256, 0xE5)});
        expect_image({fill_record(c.track, c.sector, 0xE5)}, patched_blank(stored));
    }
}

// The offset is checked before the body is read: the record here has no
// body, and the next record's bytes follow at once.
TEST_F(KonvoDecoderTest, RecordWithNoPlaceInTheImageIsAnOffsetError)
{
    struct Case {
        int track_byte, sector;
        const char* shown;
    };
    const Case cases[] = {
        {35, 38, "180224,35,38"},          {35, 255, "235776,35,255"},
        {0x40, 0, "-5376,0,0"},            {0x80, 20, "-256,0,20"},
        {0x00, 21, "0,0,21"},              {0x00, 255, "59904,0,255"},
        {36, 0, "174848,36,0"},            {0xFF, 255, "357632,63,255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ZipcodeStream stream = stream_of({fill_record(1, 0, 0x11), {char(c.track_byte), char(c.sector)}});
        expect_failure(stream, std::string("\nERROR: Offset Error ") + c.shown);
    }
}

// The stream may end only after the 683rd record; a record cut short is
// reported at once, even the last one.
TEST_F(KonvoDecoderTest, StreamEndingTooEarlyIsAnUnexpectedEnd)
{
    const uint8_t sector[256] = {1, 2, 3};
    struct Case {
        const char* name;
        std::string last;  // the 683rd record as far as the stream holds it
    };
    const Case cases[] = {
        {"at a record boundary", ""},
        {"after the track byte", "\x01"},
        {"inside a literal body", literal_record(1, 0, sector).substr(0, 100)},
        {"before the fill value", fill_record(1, 0, 0).substr(0, 2)},
        {"after the count byte", std::string("\x81\x00\x03", 3)},
        {"after the escape byte", std::string("\x81\x00\x03\x00", 4)},
        {"inside a run", std::string("\x81\x00\x03\x00\x00\x05", 6)},
        {"inside a run that overhangs the count", std::string("\x81\x00\x02\x00\x00\x05", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipcodeStream stream = stream_of({});
        stream.bytes.resize(stream.record_starts.back());
        stream.bytes += c.last;
        expect_failure(stream, "\nERROR: Unexpected End Of File\n\n");
    }
}

}  // namespace
