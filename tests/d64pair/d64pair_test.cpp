// SPDX-License-Identifier: GPL-3.0-or-later
// d64pair on disks made by the D64 builder: split and join give back an
// error-byte image byte for byte; the statuses and error bytes map as the
// drive's error numbers say; the longer images split to their first 35
// tracks; and every failure names the file, ends with status 1 and leaves
// the folder as it was.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/support/run_program.h"

namespace {

constexpr long kBamOffset = 357L * 256;

std::string disk_bytes()
{
    D64Builder disk("PAIR DISK", "PD");
    disk.add_file("GAME", kFilePrg, 60);
    disk.add_file("NOTES", kFileSeq, 7);
    disk.add_rel_file("DATA", 0x20, 4);
    const std::vector<uint8_t>& image = disk.image();
    return std::string(image.begin(), image.end());
}

ProgramResult d64pair(const TempDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {kit_program("d64pair")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, dir.path());
}

// The names in a folder, sorted, hidden ones included.
std::vector<std::string> folder_names(const std::string& path)
{
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

uint8_t xor_of(const std::string& d64, int index)
{
    uint8_t x = 0;
    for (int k = 0; k < 256; k++) x ^= uint8_t(d64[size_t(index) * 256 + size_t(k)]);
    return x;
}

// A pair whose Q64 carries `statuses` on the given sectors and "+" elsewhere.
std::string q64_with(const std::string& d64, const std::vector<std::pair<int, char>>& statuses, char id1 = 'P',
                     char id2 = 'D')
{
    std::string q64{id1, id2};
    for (int i = 0; i < kTotalSectors; i++) {
        q64 += '+';
        q64 += char(7);
        q64 += char(xor_of(d64, i));
    }
    for (const auto& s : statuses) q64[size_t(q64_offset_of_index(s.first))] = s.second;
    return q64;
}

// Error bytes 1 to 11 on sectors at the zone edges and beyond: a round
// trip gives back the same 175531 bytes, and the pair between shows the
// BAM's ID and each sector's status digit, marker 7 and exclusive-or.
TEST(D64PairRoundTrip, SplitThenJoinGivesBackTheErrorByteImage)
{
    TempDir dir;
    const std::string d64 = disk_bytes();
    std::string errors(kTotalSectors, char(1));
    const int sectors[] = {0, 20, 356, 357, 375, 376, 489, 490, 597, 598, 682};
    for (int n = 0; n < 11; n++) errors[size_t(sectors[n])] = char(1 + n);  // 1 (none) to 11 (error 29)
    write_file(dir.file("in.d64"), d64 + errors);

    ProgramResult split = d64pair(dir, {"split", "in.d64", "GAMES"});
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.err, "d64pair: GAMES.D64 and GAMES.Q64: written: 683 sectors, 10 with a read error\n");
    EXPECT_EQ(read_file(dir.file("GAMES.D64")), d64);
    const std::string q64 = read_file(dir.file("GAMES.Q64"));
    ASSERT_EQ(q64.size(), 2051u);
    EXPECT_EQ(q64.substr(0, 2), d64.substr(kBamOffset + 0xA2, 2));
    for (int i = 0; i < kTotalSectors; i++) {
        const int code = errors[size_t(i)];
        const char status = code == 1 ? '+' : char('0' + code - 2);
        ASSERT_EQ(q64[size_t(q64_offset_of_index(i))], status) << "sector " << i;
        ASSERT_EQ(q64[size_t(q64_offset_of_index(i)) + 1], 7) << "sector " << i;
        ASSERT_EQ(uint8_t(q64[size_t(q64_offset_of_index(i)) + 2]), xor_of(d64, i)) << "sector " << i;
    }

    ProgramResult join = d64pair(dir, {"join", "GAMES", "back.d64"});
    EXPECT_EQ(join.status, 0) << join.err;
    EXPECT_EQ(join.err, "d64pair: back.d64: written: 683 sectors, 10 with a read error\n");
    EXPECT_TRUE(read_file(dir.file("back.d64")) == d64 + errors);
    EXPECT_EQ(folder_names(dir.path()),
              (std::vector<std::string>{"GAMES.D64", "GAMES.Q64", "back.d64", "in.d64"}));
}

// Join: "+" is 1, a digit d is 2 + d, "N" 15, any other status 2 (error 20),
// counted on standard error; an ID other than the BAM's is named, since
// the image cannot keep it.
TEST(D64PairJoin, StatusesBecomeErrorBytes)
{
    TempDir dir;
    const std::string d64 = disk_bytes();
    write_file(dir.file("G.D64"), d64);
    write_file(dir.file("G.Q64"), q64_with(d64, {{0, '0'}, {1, '3'}, {2, '9'}, {3, 'N'}, {357, 'x'}, {682, '?'}}, 'Z', 'Z'));

    ProgramResult r = d64pair(dir, {"join", "G", "out.d64"});

    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out = read_file(dir.file("out.d64"));
    ASSERT_EQ(out.size(), 175531u);
    EXPECT_TRUE(out.substr(0, 174848) == d64);
    std::string want(kTotalSectors, char(1));
    want[0] = 2, want[1] = 5, want[2] = 11, want[3] = 15, want[357] = 2, want[682] = 2;
    EXPECT_TRUE(out.substr(174848) == want);
    EXPECT_NE(r.err.find("d64pair: warning: G.Q64: disk ID $5A $5A differs from the BAM's ($50 $44)"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("d64pair: G.Q64: 2 sector(s) with a status other than +, a digit or N, written as error 20\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("d64pair: out.d64: written: 683 sectors, 6 with a read error\n"), std::string::npos);
}

// Split of every usual length: error bytes are found behind the data of
// 35, 40 or 42 tracks; 0 and 1 are "+", 15 is "N", other values beyond 11
// are "E"; tracks
// beyond 35 are left out, with a warning only when they hold data.
TEST(D64PairSplit, EveryVariantGivesItsFirst35TracksAndStatuses)
{
    const std::string d64 = disk_bytes();
    const struct {
        int tracks;
        bool error_bytes;
        bool extra_data;
    } cases[] = {{35, false, false}, {35, true, false}, {40, false, false}, {40, true, true},
                 {42, false, true},  {42, true, false}, {42, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tracks) + (c.error_bytes ? " tracks with error bytes" : " tracks") +
                     (c.extra_data ? ", data beyond track 35" : ""));
        TempDir dir;
        const int sectors = kTotalSectors + (c.tracks - 35) * 17;
        std::string image = d64 + std::string(size_t(sectors - kTotalSectors) * 256, '\0');
        if (c.extra_data) image[image.size() - 1] = 'X';
        if (c.error_bytes) {
            std::string errors(size_t(sectors), char(1));
            errors[0] = 0, errors[1] = 5, errors[2] = 12, errors[3] = 15, errors[682] = char(0xFF);
            errors[700 % sectors] = 9;  // beyond track 35 when there are such tracks: not counted
            image += errors;
        }
        write_file(dir.file("in.d64"), image);

        ProgramResult r = d64pair(dir, {"split", "in.d64", "P"});

        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(dir.file("P.D64")) == d64);
        const std::string q64 = read_file(dir.file("P.Q64"));
        ASSERT_EQ(q64.size(), 2051u);
        const std::string statuses = {q64[2], q64[5], q64[8], q64[11], q64[2 + 3 * 682]};
        EXPECT_EQ(statuses, c.error_bytes ? "+3EN" "E" : "+++++");
        const bool warned = r.err.find("warning: in.d64: tracks 36 to " + std::to_string(c.tracks) + " hold data") !=
                            std::string::npos;
        EXPECT_EQ(warned, c.extra_data) << r.err;
        EXPECT_EQ(r.err.find("sector(s) with an error byte outside 0 to 11 and 15") != std::string::npos, c.error_bytes)
            << r.err;
    }
}

// Every failure names the file and the reason, ends with status 1, and
// leaves the folder exactly as it was: an output that exists (either file
// of a split's pair), a join without its Q64, inputs of the wrong length or
// kind, a folder that does not exist, and a write that fails part way.
TEST(D64PairErrors, NothingIsWrittenAndTheFileIsNamed)
{
    const std::string d64 = disk_bytes();
    const struct {
        const char* what;
        std::vector<std::string> files;  // made before the run: d64, q64, error image, other
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"join output exists", {"G.D64", "G.Q64", "out.d64"}, {"join", "G", "out.d64"},
         "d64pair: out.d64: already exists; it is not replaced\n"},
        {"join without Q64", {"G.D64"}, {"join", "G", "out.d64"},
         "d64pair: G.Q64: not found; without it there are no statuses to join\n"},
        {"join of a missing pair", {}, {"join", "G", "out.d64"}, "d64pair: G.D64: No such file or directory\n"},
        {"join of an error-byte image", {"G.D64=in", "G.Q64"}, {"join", "G", "out.d64"},
         "d64pair: G.D64: not a 35-track D64 image (175531 bytes instead of 174848)\n"},
        {"join with a short Q64", {"G.D64", "G.Q64=short"}, {"join", "G", "out.d64"},
         "d64pair: G.Q64: not a Q64 companion file (2050 bytes instead of 2051)\n"},
        {"join into a missing folder", {"G.D64", "G.Q64"}, {"join", "G", "none/out.d64"},
         "d64pair: none/out.d64: No such file or directory\n"},
        {"split onto an existing image", {"in.d64", "P.D64"}, {"split", "in.d64", "P"},
         "d64pair: P.D64: already exists; it is not replaced\n"},
        {"split onto an existing companion", {"in.d64", "P.Q64"}, {"split", "in.d64", "P"},
         "d64pair: P.Q64: already exists; it is not replaced\n"},
        {"split of a wrong length", {"in.d64=short"}, {"split", "in.d64", "P"},
         "d64pair: in.d64: not a D64 image (174847 bytes; a D64 image has 35, 40 or 42 tracks, with or without "
         "error bytes)\n"},
        {"split of a folder", {"sub/"}, {"split", "sub", "P"}, "d64pair: sub: not a regular file\n"},
        {"split of a FIFO", {"fifo|"}, {"split", "fifo", "P"}, "d64pair: fifo: not a regular file\n"},
        {"split into a missing folder", {"in.d64"}, {"split", "in.d64", "none/P"},
         "d64pair: none/P.D64: No such file or directory\n"},
        {"wrong command", {}, {"merge", "a", "b"}, "usage: d64pair join NAME OUT.d64\n"},
        {"too few arguments", {}, {"split", "in.d64"}, "usage: d64pair join NAME OUT.d64\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const std::string& f : c.files) {
            if (f.back() == '/') mkdir(dir.file(f.substr(0, f.size() - 1)).c_str(), 0755);
            else if (f.back() == '|') mkfifo(dir.file(f.substr(0, f.size() - 1)).c_str(), 0644);
            else if (f == "G.Q64") write_file(dir.file(f), q64_with(d64, {}));
            else if (f == "G.Q64=short") write_file(dir.file("G.Q64"), q64_with(d64, {}).substr(1));
            else if (f == "G.D64=in") write_file(dir.file("G.D64"), d64 + std::string(683, char(1)));
            else if (f == "in.d64=short") write_file(dir.file("in.d64"), d64.substr(1));
            else if (f == "in.d64") write_file(dir.file(f), d64 + std::string(683, char(1)));
            else write_file(dir.file(f), d64);
        }
        const std::vector<std::string> before = folder_names(dir.path());

        ProgramResult r = d64pair(dir, c.args);

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(folder_names(dir.path()), before);
    }
}

// A write that the system refuses part way (here the file size limit, with
// its signal ignored so that the write fails instead) is reported with its
// reason, and the temporary file is gone.
TEST(D64PairErrors, FailedWriteLeavesNothingBehind)
{
    TempDir dir;
    write_file(dir.file("in.d64"), disk_bytes());
    ProgramResult r = run_program(
        {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 100; exec \"$0\" split in.d64 P", kit_program("d64pair")},
        dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d64pair: P.D64: File too large\n");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"in.d64"});
}

TEST(D64PairOptions, HelpAndVersionGoToStandardOutput)
{
    TempDir dir;
    for (const char* option : {"--help", "-h"}) {
        ProgramResult r = d64pair(dir, {"split", option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: d64pair join NAME OUT.d64\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Exit status"), std::string::npos);
    }
    ProgramResult r = d64pair(dir, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "d64pair 1.0.0\n");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{});
}

}  // namespace
