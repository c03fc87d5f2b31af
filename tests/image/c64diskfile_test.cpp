// SPDX-License-Identifier: GPL-3.0-or-later
// The image file pair: naming, the existence test, opening in both modes,
// reading and writing tracks of sector records, the disk ID, deleting an
// abandoned pair and reporting failed writes.
#include "image/c64diskfile.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

// Every sector's bytes name the sector, so that a record read from the wrong
// offset shows up: data bytes 0 and 1 hold the sector index, the companion's
// status and marker bytes hold it too.
uint8_t data_byte(int index, int k)
{
    if (k == 0) return uint8_t(index);
    if (k == 1) return uint8_t(index >> 8);
    return uint8_t(index * 3 + k);
}
uint8_t status_byte(int index) { return uint8_t(index); }
uint8_t marker_byte(int index) { return uint8_t(0x10 + (index >> 8)); }
uint8_t checksum_byte(int index) { return uint8_t(index * 5 + 1); }

std::string d64_pattern()
{
    std::string d64;
    for (int i = 0; i < kTotalSectors; i++)
        for (int k = 0; k < kSectorBytes; k++) d64 += char(data_byte(i, k));
    return d64;
}

std::string q64_pattern(uint8_t id1, uint8_t id2)
{
    std::string q64{char(id1), char(id2)};
    for (int i = 0; i < kTotalSectors; i++) {
        q64 += char(status_byte(i));
        q64 += char(marker_byte(i));
        q64 += char(checksum_byte(i));
    }
    return q64;
}

// The records of `track`, whose sector 0 has index `first_index`: with the
// companion's bytes, or with the defaults of an image without one.
std::vector<uint8_t> track_records(int track, int first_index, bool companion)
{
    const int sectors = calcsectors(track);
    std::vector<uint8_t> buf(size_t(sectors) * kRecordSize);
    for (int s = 0; s < sectors; s++) {
        uint8_t* r = &buf[size_t(s) * kRecordSize];
        int index = first_index + s;
        r[0] = uint8_t(track);
        r[1] = uint8_t(s);
        uint8_t xorsum = 0;
        for (int k = 0; k < kSectorBytes; k++) {
            r[4 + k] = data_byte(index, k);
            xorsum ^= r[4 + k];
        }
        r[2] = companion ? status_byte(index) : 0x2B;
        r[3] = companion ? marker_byte(index) : 0x07;
        r[260] = companion ? checksum_byte(index) : xorsum;
    }
    return buf;
}

// Reads one track into a buffer prefilled with a marker byte, so that bytes
// the read leaves alone are caught.
std::vector<uint8_t> read_track(c64diskfile& f, int track)
{
    std::vector<uint8_t> buf(size_t(calcsectors(track)) * kRecordSize, 0xAA);
    f.gettrack(track, buf.data());
    return buf;
}

// Empty when equal, otherwise where the two first differ.
std::string difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] != want[i])
            return "record " + std::to_string(i / kRecordSize) + " byte " +
                   std::to_string(i % kRecordSize) + ": " + std::to_string(got[i]) + " instead of " +
                   std::to_string(want[i]);
    }
    return "";
}

class ImagePair : public testing::Test {
protected:
    std::string base() const { return dir.file("GAMES"); }
    std::string d64() const { return base() + ".D64"; }
    std::string q64() const { return base() + ".Q64"; }
    void write_pair(const std::string& d64bytes, const std::string& q64bytes)
    {
        write_file(d64(), d64bytes);
        write_file(q64(), q64bytes);
    }
    // The names in the directory, sorted and joined by spaces.
    std::string directory_names() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.path().c_str())) {
            while (const dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
        return joined;
    }

    TempDir dir;
};

TEST(C64DiskFileName, SetnameAddsExtensionsToAtMost75Characters)
{
    const std::string long75(75, 'x');
    const struct {
        std::string base, stem;
    } cases[] = {
        {"GAMES", "GAMES"},
        {"", ""},
        {long75, long75},
        {long75 + "yz", long75},
        {std::string(200, 'w'), std::string(75, 'w')},
    };
    for (const auto& c : cases) {
        c64diskfile f(READ);
        f.setname(c.base.c_str());
        EXPECT_EQ(std::string(f.fnamed64), c.stem + ".D64");
        EXPECT_EQ(std::string(f.fnameq64), c.stem + ".Q64");
    }
}

TEST(C64DiskFileName, ConstructedClosedInItsMode)
{
    c64diskfile w(WRITE), r(READ);
    EXPECT_EQ(w.getmode(), WRITE);
    EXPECT_EQ(r.getmode(), READ);
    EXPECT_EQ(w.fpd64, nullptr);
    EXPECT_EQ(w.fpq64, nullptr);
    EXPECT_EQ(w.writeerror(), 0);
    EXPECT_EQ(w.failedfile(), nullptr);
}

TEST_F(ImagePair, ExistsTellsWhichFileIsPresent)
{
    const struct {
        bool d64, q64;
        int result;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 1}};
    for (const auto& c : cases) {
        unlink(d64().c_str());
        unlink(q64().c_str());
        if (c.d64) write_file(d64(), "x");
        if (c.q64) write_file(q64(), "x");
        c64diskfile f(WRITE);
        f.setname(base().c_str());
        EXPECT_EQ(f.exists(), c.result) << "D64 " << c.d64 << " Q64 " << c.q64;
        EXPECT_EQ(f.fpd64, nullptr);
        EXPECT_EQ(f.fpq64, nullptr);
    }
}

TEST_F(ImagePair, ExistsIsOneWhilePairIsOpen)
{
    c64diskfile f(WRITE);
    f.setname(base().c_str());
    ASSERT_EQ(f.open(), 1);
    unlink(d64().c_str());
    unlink(q64().c_str());
    EXPECT_EQ(f.exists(), 1);
}

TEST_F(ImagePair, ReadOpenRejectsImageOfWrongLength)
{
    for (size_t length : {size_t(0), size_t(174847), size_t(174849), size_t(2051), size_t(175530),
                          size_t(196609), size_t(206115)}) {
        write_pair(std::string(length, '\0'), q64_pattern(1, 2));
        c64diskfile f(READ);
        f.setname(base().c_str());
        EXPECT_EQ(f.open(), 0) << length;
        EXPECT_EQ(f.fpd64, nullptr);
        EXPECT_EQ(f.fpq64, nullptr);
    }
}

TEST_F(ImagePair, ReadOpenFailsWithoutImage)
{
    write_file(q64(), q64_pattern(1, 2));
    c64diskfile f(READ);
    f.setname(base().c_str());
    EXPECT_EQ(f.open(), 0);
    EXPECT_EQ(f.fpq64, nullptr);
}

TEST_F(ImagePair, MissingOrWrongSizedCompanionGivesDefaults)
{
    const std::string full = q64_pattern(0x31, 0x32);
    const struct {
        const char* what;
        bool present;
        std::string bytes;
    } cases[] = {
        {"absent", false, ""},
        {"2050 bytes", true, full.substr(0, 2050)},
        {"2052 bytes", true, full + "x"},
        {"empty", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(q64().c_str());
        write_file(d64(), d64_pattern());
        if (c.present) write_file(q64(), c.bytes);
        c64diskfile f(READ);
        f.setname(base().c_str());
        ASSERT_EQ(f.open(), 1);
        EXPECT_EQ(f.fpq64, nullptr);
        uint8_t id1 = 0, id2 = 0;
        f.getid(id1, id2);
        EXPECT_EQ(id1, 0x4D);
        EXPECT_EQ(id2, 0x47);
        EXPECT_EQ(difference(read_track(f, 1), track_records(1, 0, false)), "");
        EXPECT_EQ(difference(read_track(f, 2), track_records(2, 21, false)), "");
    }
}

TEST_F(ImagePair, ValidPairDeliversConsecutiveTracksWithCompanionBytes)
{
    write_pair(d64_pattern(), q64_pattern(0x31, 0x32));
    c64diskfile f(READ);
    f.setname(base().c_str());
    ASSERT_EQ(f.open(), 1);
    ASSERT_NE(f.fpq64, nullptr);
    EXPECT_EQ(ftell(f.fpd64), 0);
    EXPECT_EQ(ftell(f.fpq64), 2);
    uint8_t id1 = 0, id2 = 0;
    f.getid(id1, id2);
    EXPECT_EQ(id1, 0x31);
    EXPECT_EQ(id2, 0x32);
    int first = 0;
    for (int t = 1; t <= 35; t++) {
        EXPECT_EQ(difference(read_track(f, t), track_records(t, first, true)), "") << "track " << t;
        first += calcsectors(t);
    }
    EXPECT_EQ(ftell(f.fpd64), 174848);
    EXPECT_EQ(ftell(f.fpq64), 2051);
}

// The usual longer images open as the 174848-byte image they begin with:
// the 35 tracks come from the start of the file (the bytes behind them are
// never delivered), track 18 is where it always is, and the pair tells how
// many tracks the image holds.
TEST_F(ImagePair, ReadOpenTakesTheLongerVariantsAsTheirFirst35Tracks)
{
    const struct {
        size_t length;
        int tracks;
    } variants[] = {{174848, 35}, {175531, 35}, {196608, 40}, {197376, 40}, {205312, 42}, {206114, 42}};
    for (const auto& v : variants) {
        std::string d64 = d64_pattern();
        d64.resize(v.length, char(0xEE));
        write_pair(d64, q64_pattern(0x31, 0x32));
        c64diskfile f(READ);
        f.setname(base().c_str());
        ASSERT_EQ(f.open(), 1) << v.length;
        EXPECT_EQ(f.tracks, v.tracks) << v.length;
        int first = 0;
        for (int t = 1; t <= 35; t++) {
            ASSERT_EQ(difference(read_track(f, t), track_records(t, first, true)), "")
                << v.length << " track " << t;
            first += calcsectors(t);
        }
        f.positiontr(18);
        EXPECT_EQ(difference(read_track(f, 18), track_records(18, 357, true)), "") << v.length;
        f.close(0);
        EXPECT_EQ(f.tracks, 35);
    }
}

TEST_F(ImagePair, PositiontrMovesToTheTrack)
{
    write_pair(d64_pattern(), q64_pattern(0x31, 0x32));
    c64diskfile f(READ);
    f.setname(base().c_str());
    ASSERT_EQ(f.open(), 1);
    read_track(f, 1);
    f.positiontr(18);
    EXPECT_EQ(ftell(f.fpd64), 91392);
    EXPECT_EQ(ftell(f.fpq64), 1073);
    EXPECT_EQ(difference(read_track(f, 18), track_records(18, 357, true)), "");
    f.positiontr(35);
    EXPECT_EQ(difference(read_track(f, 35), track_records(35, 666, true)), "");
    f.positiontr(1);
    EXPECT_EQ(difference(read_track(f, 1), track_records(1, 0, true)), "");
}

TEST_F(ImagePair, PositiontrWithoutCompanionMovesImageOnly)
{
    write_file(d64(), d64_pattern());
    c64diskfile f(READ);
    f.setname(base().c_str());
    ASSERT_EQ(f.open(), 1);
    f.positiontr(18);
    EXPECT_EQ(f.fpq64, nullptr);
    EXPECT_EQ(ftell(f.fpd64), 91392);
    EXPECT_EQ(difference(read_track(f, 18), track_records(18, 357, false)), "");
}

TEST_F(ImagePair, FilesCutShortAfterOpenReadAsZeros)
{
    write_pair(d64_pattern(), q64_pattern(0x31, 0x32));
    c64diskfile f(READ);
    f.setname(base().c_str());
    ASSERT_EQ(f.open(), 1);
    // The image loses its tail behind the pair's back, in the middle of
    // track 35's sector 3. The companion is small enough to sit in its
    // stream's buffer already, so its stream is swapped for one of a copy
    // that ends inside that sector's three bytes.
    const long d64cut = 174592 - 13 * 256 + 100, q64cut = 2048 - 13 * 3 + 1;
    ASSERT_EQ(truncate(d64().c_str(), d64cut), 0);
    write_file(dir.file("short.Q64"), q64_pattern(0x31, 0x32).substr(0, q64cut));
    fclose(f.fpq64);
    f.fpq64 = fopen(dir.file("short.Q64").c_str(), "rb");
    ASSERT_NE(f.fpq64, nullptr);
    f.positiontr(35);
    std::vector<uint8_t> want = track_records(35, 666, true);
    for (int s = 0; s < 17; s++) {
        uint8_t* r = &want[size_t(s) * kRecordSize];
        for (int k = 0; k < kSectorBytes; k++)
            if (153088 + 4L * 17 * 256 + s * 256 + k >= d64cut) r[4 + k] = 0;
        const long q = 2 + 3L * (666 + s);
        if (q + 0 >= q64cut) r[2] = 0;
        if (q + 1 >= q64cut) r[3] = 0;
        if (q + 2 >= q64cut) r[260] = 0;
    }
    EXPECT_EQ(difference(read_track(f, 35), want), "");
}

// Writes the first `tracks` tracks as the backup does.
void write_tracks(c64diskfile& f, int tracks)
{
    int first = 0;
    for (int t = 1; t <= tracks; t++) {
        // A track buffer with room to spare, as the backup's.
        std::vector<uint8_t> buf(kBackupBufferSize, 0xEE);
        std::vector<uint8_t> records = track_records(t, first, true);
        std::copy(records.begin(), records.end(), buf.begin());
        f.puttrack(t, buf.data());
        first += calcsectors(t);
    }
}

// Writes a whole disk as the backup does: 35 tracks, then the ID.
void write_disk(c64diskfile& f, uint8_t id1, uint8_t id2)
{
    write_tracks(f, kTrackCount);
    f.putid(id1, id2);
}

// The files of an open write pair: only ever under temporary names beside
// the final ones, the companion's with the placeholder ID.
TEST_F(ImagePair, WriteOpenWritesUnderTemporaryNamesAndKeepsTheOldPair)
{
    write_pair(d64_pattern(), q64_pattern(0x31, 0x32));
    c64diskfile f(WRITE);
    f.setname(base().c_str());
    ASSERT_EQ(f.open(), 1);
    ASSERT_NE(f.fpd64, nullptr);
    ASSERT_NE(f.fpq64, nullptr);
    fflush(f.fpq64);
    const std::string tmpd64 = f.tmpd64, tmpq64 = f.tmpq64;
    EXPECT_EQ(tmpd64.rfind(d64() + ".", 0), 0u) << tmpd64;
    EXPECT_EQ(tmpq64.rfind(q64() + ".", 0), 0u) << tmpq64;
    EXPECT_EQ(read_file(tmpd64), "");
    EXPECT_EQ(read_file(tmpq64), std::string(2, '\0'));
    EXPECT_TRUE(read_file(d64()) == d64_pattern());
    f.close(0);  // no disk in: nothing replaced
    EXPECT_TRUE(read_file(d64()) == d64_pattern());
    EXPECT_TRUE(read_file(q64()) == q64_pattern(0x31, 0x32));
    EXPECT_EQ(directory_names(), "GAMES.D64 GAMES.Q64");
}

// Another user who may write in the target's folder cannot foresee the
// temporary names: files laid in wait under every name derived from this
// process do not stop the backup, and each new pair gets fresh names,
// created by this program alone and readable as ordinary outputs are.
TEST_F(ImagePair, TemporaryNamesCannotBeTakenBeforehand)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        for (const std::string& final_name : {d64(), q64()}) {
            const std::string guess = final_name + "." + std::to_string(getpid()) + "-" +
                                      std::to_string(attempt) + ".part";
            write_file(guess, "trap");
        }
    }
    std::vector<std::string> seen;
    for (int round = 0; round < 2; round++) {
        c64diskfile f(WRITE);
        f.setname(base().c_str());
        ASSERT_EQ(f.open(), 1) << std::strerror(errno);
        for (const char* tmp : {f.tmpd64, f.tmpq64}) {
            EXPECT_EQ(std::string(tmp).find(std::to_string(getpid())), std::string::npos) << tmp;
            EXPECT_TRUE(std::find(seen.begin(), seen.end(), tmp) == seen.end()) << tmp;
            seen.push_back(tmp);
            struct stat st {};
            ASSERT_EQ(stat(tmp, &st), 0) << tmp;
            const mode_t mask = umask(0);
            umask(mask);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << tmp;
        }
        write_disk(f, 0x41, 0x42);
        f.close(0);
        EXPECT_EQ(read_file(d64()).size(), size_t(kD64Size));
    }
}

TEST_F(ImagePair, CompletedWriteLeavesFullPairWithIdInFront)
{
    c64diskfile f(WRITE);
    f.setname(base().c_str());
    ASSERT_EQ(f.open(), 1);
    write_disk(f, 0x12, 0x34);
    EXPECT_EQ(ftell(f.fpq64), 2);
    EXPECT_EQ(ftell(f.fpd64), 0);
    f.close(0);
    EXPECT_EQ(f.fpd64, nullptr);
    EXPECT_EQ(f.fpq64, nullptr);
    EXPECT_EQ(f.writeerror(), 0);
    EXPECT_EQ(f.failedfile(), nullptr);
    const std::string d64bytes = read_file(d64()), q64bytes = read_file(q64());
    EXPECT_EQ(d64bytes.size(), 174848u);
    EXPECT_EQ(q64bytes.size(), 2051u);
    EXPECT_TRUE(d64bytes == d64_pattern());
    EXPECT_TRUE(q64bytes == q64_pattern(0x12, 0x34));
}

TEST_F(ImagePair, WrittenPairReadsBackTheSameRecordsAndId)
{
    {
        c64diskfile f(WRITE);
        f.setname(base().c_str());
        ASSERT_EQ(f.open(), 1);
        write_disk(f, 0x12, 0x34);
    }  // the destructor closes the pair and keeps it
    c64diskfile f(READ);
    f.setname(base().c_str());
    ASSERT_EQ(f.open(), 1);
    uint8_t id1 = 0, id2 = 0;
    f.getid(id1, id2);
    EXPECT_EQ(id1, 0x12);
    EXPECT_EQ(id2, 0x34);
    int first = 0;
    for (int t = 1; t <= 35; t++) {
        EXPECT_EQ(difference(read_track(f, t), track_records(t, first, true)), "") << "track " << t;
        first += calcsectors(t);
    }
}

// Only a write pair that holds a whole disk and its ID, closed with error 0,
// replaces the old pair; every other close keeps it and leaves no temporary
// file. A read pair never deletes a file.
TEST_F(ImagePair, CloseReplacesTheOldPairOnlyWithACompleteDisk)
{
    const struct {
        const char* what;
        accesstype mode;
        bool opened;
        int tracks;  // tracks written (35 also writes the ID)
        int error;
        bool replaced;
    } cases[] = {
        {"write pair, complete, error 0", WRITE, true, 35, 0, true},
        {"write pair, complete, error 255", WRITE, true, 35, 255, false},
        {"write pair, 34 tracks, error 0", WRITE, true, 34, 0, false},
        {"write pair, nothing written, error 1", WRITE, true, 0, 1, false},
        {"closed write object, error -1", WRITE, false, 0, -1, false},
        {"read pair, error 255", READ, true, 0, 255, false},
        {"read pair, error 0", READ, true, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_pair(d64_pattern(), q64_pattern(0x31, 0x32));
        c64diskfile f(c.mode);
        f.setname(base().c_str());
        if (c.opened) {
            ASSERT_EQ(f.open(), 1);
        }
        if (c.tracks == kTrackCount) write_disk(f, 0x12, 0x34);
        else write_tracks(f, c.tracks);
        f.close(c.error);
        EXPECT_EQ(f.fpd64, nullptr);
        EXPECT_EQ(f.fpq64, nullptr);
        EXPECT_TRUE(read_file(d64()) == d64_pattern());  // the same data either way
        EXPECT_TRUE(read_file(q64()) == q64_pattern(c.replaced ? 0x12 : 0x31, c.replaced ? 0x34 : 0x32));
        EXPECT_EQ(directory_names(), "GAMES.D64 GAMES.Q64");
    }
}

TEST_F(ImagePair, CloseOfReadPairWithoutCompanionKeepsCompanionFile)
{
    write_pair(d64_pattern(), "short");
    c64diskfile f(READ);
    f.setname(base().c_str());
    ASSERT_EQ(f.open(), 1);
    f.close(255);
    EXPECT_TRUE(file_exists(d64()));
    EXPECT_EQ(read_file(q64()), "short");
}

TEST_F(ImagePair, SecondOpenFailsAndLeavesPairAsItWas)
{
    c64diskfile w(WRITE);
    w.setname(base().c_str());
    ASSERT_EQ(w.open(), 1);
    std::vector<uint8_t> records = track_records(1, 0, true);
    w.puttrack(1, records.data());
    const std::string tmpd64 = w.tmpd64;
    EXPECT_EQ(w.open(), 0);
    EXPECT_EQ(w.tmpd64, tmpd64);
    EXPECT_EQ(ftell(w.fpd64), 21 * 256);
    EXPECT_EQ(ftell(w.fpq64), 2 + 21 * 3);
    w.close(0);

    write_pair(d64_pattern(), q64_pattern(0x31, 0x32));
    c64diskfile r(READ);
    r.setname(base().c_str());
    ASSERT_EQ(r.open(), 1);
    read_track(r, 1);
    EXPECT_EQ(r.open(), 0);
    EXPECT_EQ(difference(read_track(r, 2), track_records(2, 21, true)), "");
}

TEST_F(ImagePair, WriteOpenFailsInMissingDirectory)
{
    c64diskfile f(WRITE);
    f.setname(dir.file("nowhere/GAMES").c_str());
    EXPECT_EQ(f.open(), 0);
    EXPECT_EQ(f.fpd64, nullptr);
    EXPECT_EQ(f.fpq64, nullptr);
}

// Something other than a regular file under a final name (a directory, a
// FIFO, a device) is refused before anything is created, and nothing opens
// in a way that could block.
TEST_F(ImagePair, OpenRefusesWhatIsNotARegularFile)
{
    const struct {
        const char* what;
        accesstype mode;
        const char* extension;
        bool fifo;  // else a directory
        int opened;
    } cases[] = {
        {"write: a directory as companion", WRITE, ".Q64", false, 0},
        {"write: a FIFO as image", WRITE, ".D64", true, 0},
        {"read: a FIFO as image", READ, ".D64", true, 0},
        {"read: a FIFO as companion (ignored)", READ, ".Q64", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(d64().c_str());
        unlink(q64().c_str());
        rmdir(q64().c_str());
        if (c.mode == READ && std::string(c.extension) == ".Q64") write_file(d64(), d64_pattern());
        const std::string odd = base() + c.extension;
        if (c.fifo) ASSERT_EQ(mkfifo(odd.c_str(), 0644), 0);
        else ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
        const std::string before = directory_names();
        c64diskfile f(c.mode);
        f.setname(base().c_str());
        EXPECT_EQ(f.open(), c.opened);
        EXPECT_EQ(f.fpq64, nullptr);
        EXPECT_EQ(f.fpd64 != nullptr, c.opened == 1);
        f.close(0);
        EXPECT_EQ(directory_names(), before);
    }
}

// A pair one of whose files lives on a full disk (its stream swapped for
// one on /dev/full): the failure names the final file, and the close
// replaces nothing and leaves no temporary file.
TEST_F(ImagePair, FirstFailedWriteIsReportedWithFileAndCause)
{
    const struct {
        bool d64_full;  // else the companion
        int tracks;     // tracks written before close
        bool putid;
    } cases[] = {
        {true, 1, false},
        {true, 35, true},
        {false, 1, false},
        {false, 35, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.d64_full ? ".D64" : ".Q64") << " after " << c.tracks << " tracks");
        write_pair("old image", "old companion");
        c64diskfile f(WRITE);
        f.setname(base().c_str());
        ASSERT_EQ(f.open(), 1);
        FILE*& stream = c.d64_full ? f.fpd64 : f.fpq64;
        fclose(stream);
        stream = fopen("/dev/full", "wb");
        ASSERT_NE(stream, nullptr);
        int first = 0;
        for (int t = 1; t <= c.tracks; t++) {
            std::vector<uint8_t> records = track_records(t, first, true);
            f.puttrack(t, records.data());
            first += calcsectors(t);
            ASSERT_EQ(f.writeerror(), ENOSPC) << "track " << t;
        }
        if (c.putid) {
            uint8_t id1 = 1, id2 = 2;
            f.putid(id1, id2);
        }
        f.close(0);
        EXPECT_EQ(f.writeerror(), ENOSPC);
        ASSERT_NE(f.failedfile(), nullptr);
        EXPECT_EQ(std::string(f.failedfile()), c.d64_full ? d64() : q64());
        EXPECT_EQ(read_file(d64()), "old image");
        EXPECT_EQ(read_file(q64()), "old companion");
        EXPECT_EQ(directory_names(), "GAMES.D64 GAMES.Q64");
    }
}

TEST_F(ImagePair, NewWriteOpenForgetsEarlierFailure)
{
    c64diskfile f(WRITE);
    f.setname(base().c_str());
    ASSERT_EQ(f.open(), 1);
    fclose(f.fpd64);
    f.fpd64 = fopen("/dev/full", "wb");
    std::vector<uint8_t> records = track_records(1, 0, true);
    f.puttrack(1, records.data());
    f.close(255);
    ASSERT_EQ(f.writeerror(), ENOSPC);
    EXPECT_EQ(directory_names(), "");

    ASSERT_EQ(f.open(), 1);
    write_disk(f, 0x12, 0x34);
    f.close(0);
    EXPECT_EQ(f.writeerror(), 0);
    EXPECT_EQ(f.failedfile(), nullptr);
    EXPECT_EQ(read_file(d64()).size(), size_t(kD64Size));
}

}  // namespace
