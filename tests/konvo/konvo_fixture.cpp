// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/konvo/konvo_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "image/geometry.h"
#include "image/sector_status.h"

const std::string kTitle =
    "\nZipcode to D64+Q64 V1.1 - converts a Zipcode set into a D64 image and its Q64 file\n" +
    std::string(47, '-') + "\n";
const std::string kUsage = "\nUsage: KONVO.EXE <filename> <filename.d64> <filename.q64>\n\n";
const std::string kCreatingTemp = "\nCreating temp-file on drive C";

std::string reading_message(const std::string& base)
{
    return "\nReading " + base + " as Zipcode-File";
}

std::string success_output(const std::string& base, const std::string& d64, const std::string& q64)
{
    return kTitle + kCreatingTemp + reading_message(base) + "\nWriting " + d64 + " as D64-File" +
           "\nWriting " + q64 + " as Q64-File\n\n";
}

std::vector<uint8_t> blank_image()
{
    return std::vector<uint8_t>(kD64Size, 0x47);
}

std::string expected_q64(const std::vector<uint8_t>& image, uint8_t id1, uint8_t id2,
                         const std::vector<int>& damaged)
{
    std::string q64 = {char(id1), char(id2)};
    for (int i = 0; i < kTotalSectors; i++) {
        const bool bad = std::find(damaged.begin(), damaged.end(), i) != damaged.end();
        q64 += {char(bad ? kStatusDamaged : kDefaultStatus), char(kDefaultMarker),
                char(sector_checksum(image.data() + d64_offset_of_index(i)))};
    }
    return q64;
}

int named_sector(const std::string& record)
{
    const int track = uint8_t(record[0]) & 0x3F;
    const int sector = uint8_t(record[1]);
    if (track < kFirstTrack || track > kLastTrack || sector >= calcsectors(track)) return -1;
    return sector_index(track, sector);
}

ZipcodeStream stream_of(const std::vector<std::string>& records)
{
    ZipcodeStream stream;
    std::vector<bool> named(size_t(kTotalSectors), false);
    for (const std::string& r : records) {
        stream.add_record(r);
        if (named_sector(r) >= 0) named[size_t(named_sector(r))] = true;
    }
    for (int t = kFirstTrack; t <= kLastTrack; t++)
        for (int s = 0; s < calcsectors(t); s++)
            if (!named[size_t(sector_index(t, s))] && stream.record_starts.size() < size_t(kTotalSectors))
                stream.add_record(fill_record(t, s, 0x47));
    return stream;
}

testing::AssertionResult same_bytes(const std::string& actual, const std::vector<uint8_t>& expected)
{
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size();
    for (size_t i = 0; i < expected.size(); i++) {
        if (uint8_t(actual[i]) != expected[i])
            return testing::AssertionFailure() << "first difference at offset " << i << ": 0x" << std::hex
                                               << int(uint8_t(actual[i])) << ", expected 0x" << int(expected[i]);
    }
    return testing::AssertionSuccess();
}

ProgramResult KonvoTest::run(const std::vector<std::string>& args, const std::string& tmpdir)
{
    std::vector<std::string> argv = {kit_program("konvo")};
    argv.insert(argv.end(), args.begin(), args.end());
    const char* saved = std::getenv("TMPDIR");
    std::string old = saved ? saved : "";
    setenv("TMPDIR", (tmpdir.empty() ? temp.path() : tmpdir).c_str(), 1);
    ProgramResult result = run_program(argv, work.path());
    if (saved)
        setenv("TMPDIR", old.c_str(), 1);
    else
        unsetenv("TMPDIR");
    return result;
}

ProgramResult KonvoTest::convert(const ZipcodeSet& set)
{
    EXPECT_TRUE(set.stream.ok);
    EXPECT_TRUE(write_zipcode_set(work.path(), "disk", set));
    return run({"disk", "out.d64", "out.q64"});
}

ProgramResult KonvoTest::convert(const ZipcodeStream& stream)
{
    ZipcodeSet set;
    set.stream = stream;
    return convert(set);
}

std::vector<std::string> KonvoTest::work_files() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> KonvoTest::set_files()
{
    return {"1!disk", "2!disk", "3!disk", "4!disk"};
}

bool KonvoTest::temp_empty() const
{
    return std::filesystem::is_empty(temp.path());
}
