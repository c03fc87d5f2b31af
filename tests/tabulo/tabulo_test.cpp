// SPDX-License-Identifier: GPL-3.0-or-later
// The lister run as a program on small fixture images: its standard output
// and DIRFILE.TXT are compared byte for byte with the expected text.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/d64_builder.h"
#include "kit_version.h"
#include "tests/support/run_program.h"

namespace {

const std::string kTitle =
    "\nTabulo  V1.9 - lists the directory of a D64 disk image\n"
    "---------------------------------------\n";
const std::string kUsage = "\nUsage: TABULO <filename> [d]\n\n";
const std::string kCopyEnd = "\n\n\n";

// Header of a disk made by D64Builder("TEST DISK") and saved as disk.d64.
const std::string kTestDiskHeader = "DISK.D64:\n\n    TEST DISK         MG 2A\n";

// The 19 bytes an entry shows: a name padded with 0xA0 and the three zero
// bytes behind it, all shown as spaces, so a listing holds no NUL byte.
std::string shown(const std::string& name)
{
    return name + std::string(16 - name.size(), ' ') + std::string(3, ' ');
}

std::string file_name(const char* stem, int n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%d", stem, n);
    return buf;
}

// A disk with `count` one-block PRG files FILE0, FILE1, ...: 8 to a
// directory sector, so FILE0-7 sit in 18/1, FILE8-15 in 18/4 and so on.
D64Builder disk_with_files(int count)
{
    D64Builder disk("TEST DISK");
    for (int i = 0; i < count; i++) disk.add_file(file_name("FILE", i), kFilePrg, 1);
    return disk;
}

std::string file_lines(int from, int to)
{
    std::string lines;
    for (int i = from; i < to; i++) lines += "  1    " + shown(file_name("FILE", i)) + " PRG\n";
    return lines;
}

// Writes one directory entry into a sector slot by hand.
void put_entry(uint8_t* slot, uint8_t type, const std::string& name, int blocks)
{
    slot[2] = type;
    for (int i = 0; i < 16; i++) slot[5 + i] = i < int(name.size()) ? uint8_t(name[i]) : 0xA0;
    slot[30] = uint8_t(blocks);
    slot[31] = uint8_t(blocks >> 8);
}

void set_link(uint8_t* sector, int track, int next)
{
    sector[0] = uint8_t(track);
    sector[1] = uint8_t(next);
}

// Saves `disk` as disk.d64 in `dir` and lists it with the copy on.
ProgramResult list_with_copy(const TempDir& dir, const D64Builder& disk)
{
    EXPECT_TRUE(disk.save(dir.file("disk.d64")));
    return run_program({kit_program("tabulo"), "disk.d64", "d"}, dir.path());
}

// The entry lines of a listing: everything after the title and the header.
std::string entry_lines(const std::string& out)
{
    const std::string start = kTitle + kTestDiskHeader;
    if (out.compare(0, start.size(), start) != 0) return "(no title and header in: " + out + ")";
    return out.substr(start.size());
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from + 1));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

// Runs `body` with files limited to `bytes`; a write past the limit fails
// with EFBIG instead of raising SIGXFSZ. The child inherits both.
template <typename Body>
ProgramResult with_file_size_limit(rlim_t bytes, Body body)
{
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = bytes;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    ProgramResult result = body();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    return result;
}

// Runs tabulo with `args` in `dir` as an ordinary user when the tests run as
// root, who may read and write any file whatever its mode. The program is
// copied into `dir`, so that user can reach it wherever the build is, and
// `dir` with everything in it is handed to that user.
ProgramResult run_tabulo_unprivileged(const TempDir& dir, const std::vector<std::string>& args)
{
    std::filesystem::copy_file(kit_program("tabulo"), dir.file("tabulo"));
    std::vector<std::string> argv = {dir.file("tabulo")};
    argv.insert(argv.end(), args.begin(), args.end());
    if (geteuid() != 0) return run_program(argv, dir.path());

    constexpr uid_t kNobody = 65534;
    chmod(dir.path().c_str(), 0755);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (chown(entry.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << entry.path();
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        std::vector<char*> child_argv;
        for (const std::string& a : argv) child_argv.push_back(const_cast<char*>(a.c_str()));
        child_argv.push_back(nullptr);
        execv(child_argv[0], child_argv.data());
        _exit(127);
    }
    close(out[1]);
    ProgramResult result;
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, size_t(got));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

// Given a disk as a user would have it, with programs, a sequential file, a
// locked file and a relative file, the listing names each one with its size
// and type, and the copy holds the same text followed by three empty lines.
TEST(TabuloListing, ListsARealisticDiskAndCopiesIt)
{
    TempDir dir;
    D64Builder disk("GAMES 1986", "G7");
    ASSERT_TRUE(disk.add_file("HELLO", kFilePrg, 3));
    ASSERT_TRUE(disk.add_file("NOTES", kFileSeq, 12));
    ASSERT_TRUE(disk.add_file("HISCORE", kFilePrg | kFileLocked, 1));
    ASSERT_TRUE(disk.add_rel_file("RECORDS", 0x40, 2));
    // Pin the side-sector link so the shown bytes do not depend on where the
    // builder put the side sector: 19 and 7 both show as spaces.
    disk.entry(3)[21] = 19;
    disk.entry(3)[22] = 7;
    ASSERT_TRUE(disk.add_file("LONG FILE NAME 16", kFileUsr, 130));
    ASSERT_EQ(mkdir(dir.file("disks").c_str(), 0755), 0);
    ASSERT_TRUE(disk.save(dir.file("disks/Games.d64")));

    ProgramResult r = run_program({kit_program("tabulo"), "disks/Games.d64", "d"}, dir.path());

    const std::string listing =
        "DISKS/GAMES.D64:\n"
        "\n"
        "    GAMES 1986        G7 2A\n"
        "  3    " + shown("HELLO") + " PRG\n"
        " 12    " + shown("NOTES") + " SEQ\n"
        "  1    " + shown("HISCORE") + " PRG<\n"
        "  3    RECORDS           @ REL\n"
        "130    " + shown("LONG FILE NAME 1") + " USR\n";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTitle + listing);
    EXPECT_EQ(read_file(dir.file("DIRFILE.TXT")), listing + kCopyEnd);
}

// Given the name alone and a closed standard input, the listing is the same
// and the key wait ends at the end of input instead of hanging.
TEST(TabuloListing, NameAloneListsWithoutCopyAndEndsOnClosedInput)
{
    TempDir dir;
    D64Builder disk = disk_with_files(2);
    ASSERT_TRUE(disk.save(dir.file("disk.d64")));

    ProgramResult r = run_program({kit_program("tabulo"), "disk.d64"}, dir.path());

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTitle + kTestDiskHeader + file_lines(0, 2));
    EXPECT_FALSE(file_exists(dir.file("DIRFILE.TXT")));
}

// The usual longer images (error bytes, 40 and 42 tracks) list exactly as
// the 174848-byte image they begin with, whatever the bytes behind it hold.
TEST(TabuloListing, LongerImageVariantsListLikeTheirFirst35Tracks)
{
    TempDir dir;
    D64Builder disk = disk_with_files(10);
    ASSERT_TRUE(disk.save(dir.file("disk.d64")));
    const ProgramResult plain = run_program({kit_program("tabulo"), "disk.d64", "x"}, dir.path());
    ASSERT_EQ(plain.status, 0);
    ASSERT_NE(plain.out.find("FILE9"), std::string::npos);

    for (size_t length : {175531u, 196608u, 197376u, 205312u, 206114u}) {
        SCOPED_TRACE(length);
        std::string bytes(disk.image().begin(), disk.image().end());
        bytes.resize(length, char(0x12));
        write_file(dir.file("disk.d64"), bytes);
        const ProgramResult r = run_program({kit_program("tabulo"), "disk.d64", "x"}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, plain.out);
    }
}

// A full directory of 144 entries over all 18 directory sectors, reached
// through the drive's interleaved chain, is listed completely and in order.
TEST(TabuloListing, ListsAFullDirectoryOf144Entries)
{
    TempDir dir;
    D64Builder disk = disk_with_files(144);
    ASSERT_EQ(disk.entries(), 144);

    ProgramResult r = list_with_copy(dir, disk);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTitle + kTestDiskHeader + file_lines(0, 144));
    EXPECT_EQ(read_file(dir.file("DIRFILE.TXT")), kTestDiskHeader + file_lines(0, 144) + kCopyEnd);
}

// No control byte of the header reaches redirected output or the copy raw:
// C0 controls, DEL and C1 controls show as their code page 437 glyphs, as
// on a terminal, so that viewing the listing cannot retitle, clear or
// recolour the terminal. Every other byte stays exactly as on the disk.
TEST(TabuloListing, HeaderControlBytesShowAsGlyphsElsewhereBytesStayExact)
{
    struct Case {
        const char* what;
        std::string bytes;  // disk name bytes between "A" and "B"
        std::string shown;
    } cases[] = {
        {"escape and title sequence", "\x1b]2;x\x07", "\u2190]2;x\u2022"},
        {"screen clear", "\x1b[2J", "\u2190[2J"},
        {"zero byte", std::string(1, '\0'), " "},
        {"carriage return, line feed, tab", "\r\n\t", "\u266a\u25d9\u25cb"},
        {"DEL", "\x7f", "\u2302"},
        {"C1 controls", "\x80\x9b\x9f", "\u00c7\u00a2\u0192"},
        {"C1 control as UTF-8", "\xc2\x9b", "\xc2\u00a2"},
        {"printable ASCII", "az~ ", "az~ "},
        {"bytes from 0xA1", "\xa1\xc1\xff", "\xa1\xc1\xff"},
        {"fill byte", "\xa0", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        D64Builder disk("A" + c.bytes + "B", "\x01z");

        ProgramResult r = list_with_copy(dir, disk);

        const size_t pad = 16 - c.bytes.size() - 2;
        const std::string header =
            "DISK.D64:\n\n    A" + c.shown + "B" + std::string(pad, ' ') + "  \u263az 2A\n";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kTitle + header);
        EXPECT_EQ(read_file(dir.file("DIRFILE.TXT")), header + kCopyEnd);
    }
}

// Each name byte goes through the filter: small letters become capitals,
// bytes above 0x5D and control codes become spaces, the rest stays; a zero
// byte after the first shows as a space too, on standard output and in the
// copy alike.
TEST(TabuloEntry, NameBytesAreFiltered)
{
    struct Case {
        uint8_t byte;
        char shown;
    } cases[] = {
        {0x61, 'A'}, {0x7A, 'Z'}, {0x40, '@'}, {0x5B, '['}, {0x5D, ']'}, {0x5E, ' '},
        {0x60, ' '}, {0x7B, ' '}, {0xA0, ' '}, {0xC1, ' '}, {0xFF, ' '}, {0x0D, ' '},
        {0x01, ' '}, {0x1F, ' '}, {0x20, ' '}, {0x30, '0'}, {0x00, ' '},
    };
    TempDir dir;
    D64Builder disk("TEST DISK");
    for (const Case& c : cases) {
        ASSERT_TRUE(disk.add_file(std::string("X") + char(c.byte) + "Y", kFilePrg, 1));
    }

    ProgramResult r = list_with_copy(dir, disk);

    ASSERT_EQ(r.status, 0);
    std::vector<std::string> lines = split_lines(entry_lines(r.out));
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); i++) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", cases[i].byte);
        EXPECT_EQ(lines[i], "  1    X" + std::string(1, cases[i].shown) + "Y" + std::string(16, ' ') + " PRG\n")
            << "name byte " << hex;
    }
    EXPECT_EQ(read_file(dir.file("DIRFILE.TXT")).find('\0'), std::string::npos);
}

// The type byte gives the type name from its low four bits, "*" before it
// when the high four bits are clear, and "<" after it when bit 6 is set.
TEST(TabuloEntry, TypeByteGivesMarkersAndName)
{
    struct Case {
        uint8_t type;
        const char* shown;
    } cases[] = {
        {0x82, " PRG"}, {0x02, "*PRG"}, {0xC2, " PRG<"}, {0x42, " PRG<"}, {0x80, " DEL"},
        {0x0F, "*H?C"}, {0x10, " DEL"}, {0x81, " SEQ"}, {0x83, " USR"}, {0x84, " REL"},
        {0x85, " EL?"}, {0x86, " EQ?"}, {0x87, " RG?"}, {0x88, " SR?"}, {0x89, " EL?"},
        {0x8A, " L??"}, {0x8B, " Q??"}, {0x8C, " G?B"}, {0x8D, " R?L"}, {0x8E, " L?O"},
        {0xCF, " H?C<"},
    };
    TempDir dir;
    D64Builder disk("TEST DISK");
    for (const Case& c : cases) ASSERT_TRUE(disk.add_file("F", c.type, 1));

    ProgramResult r = list_with_copy(dir, disk);

    ASSERT_EQ(r.status, 0);
    std::vector<std::string> lines = split_lines(entry_lines(r.out));
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); i++) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", cases[i].type);
        EXPECT_EQ(lines[i], "  1    " + shown("F") + cases[i].shown + "\n") << "type byte " << hex;
    }
}

// The block count is a 16-bit little-endian number shown signed.
TEST(TabuloEntry, BlockCountIsShownAsSigned16Bit)
{
    TempDir dir;
    D64Builder disk("TEST DISK");
    const int counts[] = {0, 664, 0x7FFF, 0x8000, 0xFFFF};
    for (int count : counts) {
        ASSERT_TRUE(disk.add_file("F", kFilePrg, 1));
        uint8_t* e = disk.entry(disk.entries() - 1);
        e[30] = uint8_t(count);
        e[31] = uint8_t(count >> 8);
    }

    ProgramResult r = list_with_copy(dir, disk);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(entry_lines(r.out), "  0    " + shown("F") + " PRG\n"
                                  "664    " + shown("F") + " PRG\n"
                                  "32767    " + shown("F") + " PRG\n"
                                  "-32768    " + shown("F") + " PRG\n"
                                  " -1    " + shown("F") + " PRG\n");
}

// An empty slot (type 0) is passed over; a used entry whose name starts with
// a zero byte ends the whole listing there, and the copy is still closed
// with its three empty lines. The second directory sector is never reached.
TEST(TabuloEntry, ZeroFirstNameByteEndsTheListing)
{
    TempDir dir;
    D64Builder disk = disk_with_files(10);
    disk.entry(1)[2] = 0;  // FILE1 becomes an empty slot
    disk.entry(3)[5] = 0;  // FILE3's name starts with 0

    ProgramResult r = list_with_copy(dir, disk);

    const std::string listing = kTestDiskHeader + file_lines(0, 1) + file_lines(2, 3);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTitle + listing);
    EXPECT_EQ(read_file(dir.file("DIRFILE.TXT")), listing + kCopyEnd);
}

// The walk starts at the link in the BAM when it names a directory sector
// other than the BAM itself, and at track 18, sector 1 otherwise.
TEST(TabuloWalk, StartsAtTheBamLinkOrAtTrack18Sector1)
{
    struct Case {
        uint8_t track, sector;
        bool starts_at_five;
    } cases[] = {
        {0, 0, false},   {0, 5, false},  {19, 1, false}, {17, 5, false},
        {18, 19, false}, {18, 0, false}, {18, 1, false}, {18, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("BAM link " + std::to_string(c.track) + "/" + std::to_string(c.sector));
        TempDir dir;
        D64Builder disk("TEST DISK");
        ASSERT_TRUE(disk.add_file("FIRST", kFilePrg, 2));
        uint8_t* five = disk.sector(18, 5);
        set_link(five, 0, 0xFF);
        put_entry(five, kFilePrg, "FIVE", 7);
        set_link(disk.sector(18, 0), c.track, c.sector);

        ProgramResult r = list_with_copy(dir, disk);

        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(entry_lines(r.out), c.starts_at_five ? "  7    " + shown("FIVE") + " PRG\n"
                                                       : "  2    " + shown("FIRST") + " PRG\n");
    }
}

// The walk follows links within track 18 only and lists every sector at
// most once: a link off the track ends it after the current sector, and a
// link back to a sector already listed ends it as well.
TEST(TabuloWalk, ChainEndsOffTrackOrWhereItLoops)
{
    struct Case {
        const char* what;
        uint8_t track, sector;  // link of 18/4, the second directory sector
        bool reaches_seven;     // 18/7 holds one more entry and links back to 18/1
    } cases[] = {
        {"end of chain", 0, 0xFF, false}, {"track 0, sector 1", 0, 1, false},
        {"another track", 19, 0, false},  {"sector above 18", 18, 19, false},
        {"itself", 18, 4, false},         {"back to the first", 18, 1, false},
        {"on to 18/7, then back", 18, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        D64Builder disk = disk_with_files(10);
        set_link(disk.sector(18, 4), c.track, c.sector);
        uint8_t* seven = disk.sector(18, 7);
        set_link(seven, 18, 1);
        put_entry(seven, kFileSeq, "SEVEN", 5);
        // Sector 19/0 looks like a directory sector; it must never be listed.
        put_entry(disk.sector(19, 0), kFilePrg, "OFF TRACK", 9);

        ProgramResult r = list_with_copy(dir, disk);

        std::string expected = file_lines(0, 10);
        if (c.reaches_seven) expected += "  5    " + shown("SEVEN") + " SEQ\n";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(entry_lines(r.out), expected);
    }
}

// The second argument turns the copy on when it starts with "d" in either
// case; no other argument does, and none of them makes the program wait.
TEST(TabuloCopy, SecondArgumentStartingWithDTurnsTheCopyOn)
{
    struct Case {
        const char* arg;
        bool copy;
    } cases[] = {
        {"d", true}, {"D", true}, {"dir", true}, {"DIR", true}, {"x", false}, {"", false}, {"ad", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("second argument \"") + c.arg + "\"");
        TempDir dir;
        ASSERT_TRUE(disk_with_files(1).save(dir.file("disk.d64")));

        ProgramResult r = run_program({kit_program("tabulo"), "disk.d64", c.arg}, dir.path());

        const std::string listing = kTestDiskHeader + file_lines(0, 1);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kTitle + listing);
        if (c.copy)
            EXPECT_EQ(read_file(dir.file("DIRFILE.TXT")), listing + kCopyEnd);
        else
            EXPECT_FALSE(file_exists(dir.file("DIRFILE.TXT")));
    }
}

// Listings are appended to DIRFILE.TXT: what it held before stays, and two
// runs leave two listings, each closed with its three empty lines.
TEST(TabuloCopy, RunsAppendToDirfile)
{
    TempDir dir;
    write_file(dir.file("DIRFILE.TXT"), "earlier notes\n");
    ASSERT_TRUE(disk_with_files(1).save(dir.file("one.d64")));
    D64Builder second("SECOND", "22");
    ASSERT_TRUE(second.add_file("OTHER", kFileSeq, 4));
    ASSERT_TRUE(second.save(dir.file("two.d64")));

    ProgramResult first_run = run_program({kit_program("tabulo"), "one.d64", "d"}, dir.path());
    ProgramResult second_run = run_program({kit_program("tabulo"), "two.d64", "d"}, dir.path());

    EXPECT_EQ(first_run.status, 0);
    EXPECT_EQ(second_run.status, 0);
    EXPECT_EQ(read_file(dir.file("DIRFILE.TXT")),
              "earlier notes\n"
              "ONE.D64:\n\n    TEST DISK         MG 2A\n" + file_lines(0, 1) + kCopyEnd +
              "TWO.D64:\n\n    SECOND            22 2A\n"
              "  4    " + shown("OTHER") + " SEQ\n" + kCopyEnd);
}

// A copy that cannot be opened or written is an error with its reason, and
// nothing of the listing is printed before an open that failed.
TEST(TabuloCopy, UnusableDirfileIsAnError)
{
    {
        SCOPED_TRACE("DIRFILE.TXT is a directory");
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("DIRFILE.TXT").c_str(), 0755), 0);
        ProgramResult r = list_with_copy(dir, disk_with_files(1));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kTitle + "\nERROR: DIRFILE.TXT cannot be opened: Is a directory\n\n");
    }
    {
        SCOPED_TRACE("DIRFILE.TXT cannot grow");
        TempDir dir;
        write_file(dir.file("DIRFILE.TXT"), std::string(4096, 'x'));
        ASSERT_TRUE(disk_with_files(1).save(dir.file("disk.d64")));
        ProgramResult r = with_file_size_limit(
            4096, [&] { return run_program({kit_program("tabulo"), "disk.d64", "d"}, dir.path()); });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kTitle + kTestDiskHeader + file_lines(0, 1) +
                             "\nERROR: DIRFILE.TXT could not be written: File too large\n\n");
        EXPECT_EQ(read_file(dir.file("DIRFILE.TXT")), std::string(4096, 'x'));
    }
}

// A name that is taken counts as there even when it cannot be read: an old
// DIRFILE.TXT that may only be written to is appended to, never truncated,
// and a file that cannot be opened is reported with the reason, not as
// missing. Run as an ordinary user, since root may read any file.
TEST(TabuloCopy, ExistingFilesThatCannotBeReadAreStillThere)
{
    struct Case {
        const char* what;
        mode_t dirfile_mode, image_mode;
        int status;
        std::string out;       // after the title
        std::string dirfile;   // afterwards
    } cases[] = {
        {"DIRFILE.TXT write-only", 0200, 0644, 0, kTestDiskHeader + file_lines(0, 1),
         "earlier notes\n" + kTestDiskHeader + file_lines(0, 1) + kCopyEnd},
        {"DIRFILE.TXT read-only", 0400, 0644, 1, "\nERROR: DIRFILE.TXT cannot be opened: Permission denied\n\n",
         "earlier notes\n"},
        {"image write-only", 0600, 0200, 1, "\nERROR: disk.d64 cannot be opened: Permission denied\n\n",
         "earlier notes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(disk_with_files(1).save(dir.file("disk.d64")));
        write_file(dir.file("DIRFILE.TXT"), "earlier notes\n");
        ASSERT_EQ(chmod(dir.file("DIRFILE.TXT").c_str(), c.dirfile_mode), 0);
        ASSERT_EQ(chmod(dir.file("disk.d64").c_str(), c.image_mode), 0);

        ProgramResult r = run_tabulo_unprivileged(dir, {"disk.d64", "d"});

        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, kTitle + c.out);
        ASSERT_EQ(chmod(dir.file("DIRFILE.TXT").c_str(), 0600), 0);
        EXPECT_EQ(read_file(dir.file("DIRFILE.TXT")), c.dirfile);
    }
}

// In a folder others can write to, DIRFILE.TXT may have been set up to lead
// to someone's own files: a symbolic link is never followed, whether it
// leads to a file, to nothing or to a device, and another user's file is
// never appended to. Each is refused with status 1 before the listing, and
// the file it leads to stays as it was.
TEST(TabuloCopy, DirfileThatIsALinkOrAnotherUsersIsRefused)
{
    const std::string kLink = "\nERROR: DIRFILE.TXT is a symbolic link, which tabulo does not follow\n\n";
    struct Case {
        const char* what;
        const char* link_to;  // nullptr: a regular DIRFILE.TXT of another user
        std::string message;
    } cases[] = {
        {"link to a start-up file", "startup.rc", kLink},
        {"link to nothing", "nowhere.txt", kLink},
        {"link to a device", "/dev/full", kLink},
        {"another user's file", nullptr, "\nERROR: DIRFILE.TXT belongs to another user\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(disk_with_files(1).save(dir.file("disk.d64")));
        write_file(dir.file("startup.rc"), "export PATH\n");
        if (c.link_to) {
            ASSERT_EQ(symlink(c.link_to, dir.file("DIRFILE.TXT").c_str()), 0);
        } else {
            // Only root can hand a file to another user.
            if (geteuid() != 0) continue;
            write_file(dir.file("DIRFILE.TXT"), "theirs\n");
            ASSERT_EQ(chown(dir.file("DIRFILE.TXT").c_str(), 65534, 65534), 0);
        }

        ProgramResult r = run_program({kit_program("tabulo"), "disk.d64", "d"}, dir.path());

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kTitle + c.message);
        EXPECT_EQ(read_file(dir.file("startup.rc")), "export PATH\n");
        EXPECT_FALSE(file_exists(dir.file("nowhere.txt")));
        if (!c.link_to) {
            EXPECT_EQ(read_file(dir.file("DIRFILE.TXT")), "theirs\n");
        }
    }
}

// An image that is a FIFO or a device, or a DIRFILE.TXT that is a FIFO, is
// refused at once with status 1: nothing blocks in an open, nothing reads or
// writes it.
TEST(TabuloErrors, NoPlainFileIsRefusedWithoutBlocking)
{
    struct Case {
        const char* what;
        const char* special;  // the name made a FIFO or a link to a device
        const char* device;   // nullptr: a FIFO
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"image is a FIFO", "fifo.d64", nullptr, {"fifo.d64", "x"}, "\nERROR: fifo.d64 is not an D64 File\n\n"},
        {"image is a device", "zero.d64", "/dev/zero", {"zero.d64", "x"}, "\nERROR: zero.d64 is not an D64 File\n\n"},
        {"DIRFILE.TXT is a FIFO", "DIRFILE.TXT", nullptr, {"disk.d64", "d"},
         "\nERROR: DIRFILE.TXT is not a regular file\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(disk_with_files(1).save(dir.file("disk.d64")));
        if (c.device)
            ASSERT_EQ(symlink(c.device, dir.file(c.special).c_str()), 0);
        else
            ASSERT_EQ(mkfifo(dir.file(c.special).c_str(), 0600), 0);
        std::vector<std::string> argv = {kit_program("tabulo")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());

        ProgramResult r = run_program(argv, dir.path());

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kTitle + c.message);
    }
}

// Output that is lost is a failure: a full device or a closed standard
// output ends with status 1 and says so on standard error, whatever the
// program had to print.
TEST(TabuloErrors, LostStandardOutputIsStatus1)
{
    struct Case {
        const char* args;
        const char* redirection;
    } cases[] = {
        {"disk.d64 x", ">/dev/full"},
        {"disk.d64 d", ">&-"},
        {"disk.d64 x", ">&-"},
        {"--version", ">/dev/full"},
        {"missing.d64", ">/dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + c.redirection);
        TempDir dir;
        ASSERT_TRUE(disk_with_files(1).save(dir.file("disk.d64")));
        const std::string script = "exec \"$0\" " + std::string(c.args) + " " + c.redirection;

        ProgramResult r = run_program({"/bin/sh", "-c", script, kit_program("tabulo")}, dir.path());

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
    }
}

// Redirected, and in the copy, the file name's control bytes show as glyphs
// in the header and in the messages, as on a terminal; the rest of the name
// stays as typed.
TEST(TabuloNames, ControlBytesOfTheNameShowAsGlyphs)
{
    const std::string name = "a\x1b]2;x\x07\x01\xc3\xa9.d64";
    const std::string shown_upper = "A\u2190]2;X\u2022\u263a\xc3\xa9.D64";
    const std::string shown_name = "a\u2190]2;x\u2022\u263a\xc3\xa9.d64";
    TempDir dir;
    ASSERT_TRUE(disk_with_files(1).save(dir.file(name)));
    write_file(dir.file("short" + name), "abc");

    ProgramResult listed = run_program({kit_program("tabulo"), name, "d"}, dir.path());
    ProgramResult missing = run_program({kit_program("tabulo"), "no" + name, "x"}, dir.path());
    ProgramResult wrong = run_program({kit_program("tabulo"), "short" + name, "x"}, dir.path());

    const std::string listing = shown_upper + ":\n\n    TEST DISK         MG 2A\n" + file_lines(0, 1);
    EXPECT_EQ(listed.out, kTitle + listing);
    EXPECT_EQ(read_file(dir.file("DIRFILE.TXT")), listing + kCopyEnd);
    EXPECT_EQ(missing.out, kTitle + "\nERROR: no" + shown_name + " not found\n\n");
    EXPECT_EQ(wrong.out, kTitle + "\nERROR: short" + shown_name + " is not an D64 File\n\n");
}

// --help and --version answer on standard output with status 0 before the
// argument rules apply, whatever follows them.
TEST(TabuloErrors, HelpAndVersionComeBeforeTheArgumentRules)
{
    struct Case {
        std::vector<std::string> args;
        const char* starts;
    } cases[] = {
        {{"--help"}, "Usage: tabulo IMAGE.D64 [d]\n"},
        {{"-h", "a", "b"}, "Usage: tabulo IMAGE.D64 [d]\n"},
        {{"--version"}, "tabulo " KIT_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {kit_program("tabulo")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProgramResult r = run_program(argv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
    }
    EXPECT_EQ(run_program({kit_program("tabulo"), "--version"}).out, "tabulo 1.0.0\n");
}

// Every error prints its message after the title, names the file as typed,
// ends with status 1 and leaves no DIRFILE.TXT behind.
TEST(TabuloErrors, BadArgumentsAndFilesEndWithStatus1)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        long image_bytes;  // size of Disk.d64 to create, or -1 for none
        std::string message;
    } cases[] = {
        {"no argument", {}, -1, kUsage},
        {"three arguments", {"Disk.d64", "d", "x"}, 174848, kUsage},
        {"missing file", {"sub/Missing.D64", "d"}, -1, "\nERROR: sub/Missing.D64 not found\n\n"},
        {"one byte short", {"Disk.d64", "d"}, 174847, "\nERROR: Disk.d64 is not an D64 File\n\n"},
        {"one byte long", {"Disk.d64"}, 174849, "\nERROR: Disk.d64 is not an D64 File\n\n"},
        {"empty file", {"Disk.d64", "d"}, 0, "\nERROR: Disk.d64 is not an D64 File\n\n"},
        {"error bytes short", {"Disk.d64", "d"}, 175530, "\nERROR: Disk.d64 is not an D64 File\n\n"},
        {"40 tracks and a byte", {"Disk.d64", "d"}, 196609, "\nERROR: Disk.d64 is not an D64 File\n\n"},
        {"a directory", {"sub", "d"}, -1, "\nERROR: sub is not an D64 File\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
        if (c.image_bytes >= 0) write_file(dir.file("Disk.d64"), std::string(size_t(c.image_bytes), '\0'));
        std::vector<std::string> argv = {kit_program("tabulo")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());

        ProgramResult r = run_program(argv, dir.path());

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kTitle + c.message);
        EXPECT_FALSE(file_exists(dir.file("DIRFILE.TXT")));
    }
}

namespace {

// Starts the lister with its standard input on a pipe that stays open, so
// that a key wait shows as a program that keeps running.
struct WaitingRun {
    pid_t pid = -1;
    int input = -1;
    bool ended = false;

    ~WaitingRun()
    {
        if (input >= 0) close(input);
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

void start_with_open_input(WaitingRun& run, const TempDir& dir, const std::vector<std::string>& args)
{
    signal(SIGPIPE, SIG_IGN);  // a write to a program that has ended must not end the test
    int in[2];
    if (pipe(in) != 0) return;
    std::string program = kit_program("tabulo");
    run.pid = fork();
    if (run.pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(125);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    run.input = in[1];
}

// The exit status once the program has ended within `limit`, else -1.
int status_within(WaitingRun& run, std::chrono::milliseconds limit)
{
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
            run.ended = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        if (std::chrono::steady_clock::now() > until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// Started with the file name alone, the lister waits for one key after the
// listing; with a second argument it ends at once.
TEST(TabuloWait, WaitsForAKeyOnlyWithTheFileNameAlone)
{
    TempDir dir;
    ASSERT_TRUE(disk_with_files(1).save(dir.file("disk.d64")));
    {
        SCOPED_TRACE("file name alone");
        WaitingRun run;
        start_with_open_input(run, dir, {"disk.d64"});
        ASSERT_GT(run.pid, 0);
        EXPECT_EQ(status_within(run, std::chrono::milliseconds(500)), -1) << "ended without a key";
        ASSERT_EQ(write(run.input, "k", 1), 1);
        EXPECT_EQ(status_within(run, std::chrono::seconds(5)), 0) << "a key did not end the wait";
    }
    {
        SCOPED_TRACE("with a second argument");
        WaitingRun run;
        start_with_open_input(run, dir, {"disk.d64", "x"});
        ASSERT_GT(run.pid, 0);
        EXPECT_EQ(status_within(run, std::chrono::seconds(5)), 0) << "waited for a key";
    }
}
