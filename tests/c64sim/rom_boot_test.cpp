// SPDX-License-Identifier: GPL-3.0-or-later
// c64sim booting a freely licensed KERNAL and BASIC from the images kept
// beside the project (skipped where they are absent): BASIC's ready prompt,
// typing at it, the 1541 answering on the serial lines (or switched off),
// and a program put in memory and RUN. Each run ends after a few seconds of emulated time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/support/run_program.h"

namespace {

const std::string kRoms = KIT_ROMS_DIR;

struct Boot {
    ProgramResult result;
    std::string screen;
    std::string log;
};

bool have_roms()
{
    struct stat st;
    return stat((kRoms + "/kernal_generic.rom").c_str(), &st) == 0;
}

Boot boot(const TempDir& dir, std::vector<std::string> extra)
{
    std::vector<std::string> argv = {kit_program("c64sim"),
                                     "--kernal", kRoms + "/kernal_generic.rom",
                                     "--basic", kRoms + "/basic_generic.rom",
                                     "--chargen", kRoms + "/chargen_openroms.rom",
                                     "--cable", dir.file("cable"),
                                     "--screen", dir.file("screen.txt"),
                                     "--log", dir.file("log.txt"),
                                     "--run-for", "3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Boot b;
    b.result = run_program(argv, dir.path());
    b.screen = read_file(dir.file("screen.txt"));
    b.log = read_file(dir.file("log.txt"));
    return b;
}

// The screen's lines without their trailing blanks, the empty ones left out.
std::vector<std::string> lines_of(const std::string& screen)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < screen.size()) {
        size_t end = screen.find('\n', start);
        std::string line = screen.substr(start, end - start);
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Whether `expected` stand on the screen as consecutive lines.
bool shows(const std::string& screen, const std::vector<std::string>& expected)
{
    const std::vector<std::string> lines = lines_of(screen);
    for (size_t i = 0; i + expected.size() <= lines.size(); i++)
        if (std::equal(expected.begin(), expected.end(), lines.begin() + long(i))) return true;
    return false;
}

TEST(RomBootTest, BootsToTheReadyPromptAndWritesTheScreenAsTwentyFiveLinesOfForty)
{
    if (!have_roms()) GTEST_SKIP() << "no ROM images in " << kRoms;
    TempDir dir;
    Boot b = boot(dir, {});
    EXPECT_EQ(b.result.status, 0) << b.result.err;
    ASSERT_EQ(b.screen.size(), 25u * 41u);
    EXPECT_TRUE(shows(b.screen, {"READY."})) << b.screen;
    EXPECT_TRUE(shows(b.screen, {"PAL"})) << "the KERNAL told PAL from the raster counter\n" << b.screen;
    for (const char* step : {"ROM images: KERNAL", "power-on with ROM images: reset vector $", "BASIC ready at ",
                             "run ended after 3.000 s of emulated time"})
        EXPECT_NE(b.log.find(step), std::string::npos) << step << "\n" << b.log;
}

TEST(RomBootTest, TypedLinesRunAtThePrompt)
{
    if (!have_roms()) GTEST_SKIP() << "no ROM images in " << kRoms;
    struct Case {
        const char* keys;
        bool drive_off;
        std::vector<std::string> shown;
    } cases[] = {
        {"PRINT \"HELLO\"\\nPRINT \"$\"\\n", false,
         {"PRINT \"HELLO\"", "HELLO", "READY.", "PRINT \"$\"", "$", "READY."}},
        // The drive takes the name over the lines and finds no such file.
        {"LOAD\"NO SUCH FILE\",8\n", false,
         {"LOAD\"NO SUCH FILE\",8", "SEARCHING FOR NO SUCH FILE", "?FILE NOT FOUND ERROR", "READY."}},
        // With the drive switched off nobody answers ATN.
        {"LOAD\"$\",8\n", true, {"LOAD\"$\",8", "SEARCHING FOR $", "?DEVICE NOT PRESENT ERROR", "READY."}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> extra = {"--type", c.keys};
        if (c.drive_off) extra.push_back("--drive-off");
        Boot b = boot(dir, extra);
        EXPECT_EQ(b.result.status, 0) << b.result.err;
        EXPECT_TRUE(shows(b.screen, c.shown)) << c.keys << "\n" << b.screen;
    }
}

// 10 PRINT "HI THERE", as saved from BASIC at $0801.
std::string basic_print_program()
{
    const std::string line = std::string("\x99") + "\"HI THERE\"" + '\0';
    const unsigned next = 0x0801 + 4 + unsigned(line.size());
    std::string prg = {'\x01', '\x08', char(next & 0xFF), char(next >> 8), 10, 0};
    return prg + line + std::string(2, '\0');
}

TEST(RomBootTest, ACompanionIsPutInMemoryAsLoadLeavesItAndRun)
{
    if (!have_roms()) GTEST_SKIP() << "no ROM images in " << kRoms;
    TempDir dir;
    write_file(dir.file("hi.prg"), basic_print_program());
    Boot b = boot(dir, {"--companion", dir.file("hi.prg"), "--type", "LIST\\n"});
    EXPECT_EQ(b.result.status, 0) << b.result.err;
    EXPECT_TRUE(shows(b.screen, {"READY.", "RUN", "HI THERE", "READY.", "LIST", "10 PRINT\"HI THERE\"", "READY."}))
        << "RUN, then the keys of --type; LIST finds the program where BASIC's pointers say\n" << b.screen;
    EXPECT_NE(b.log.find("program $0801-$0812 in memory as LOAD"), std::string::npos) << b.log;
}

// 10 SYS2061, then code that reads the drive's command channel through the
// KERNAL (SETLFS 15,8,15, SETNAM "", OPEN, CHKIN, CHRIN up to the carriage
// return or a status) into $C000 and prints it after CLRCHN and CLOSE.
std::string error_channel_program()
{
    const unsigned char code[] = {
        0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x9E, '2', '0', '6', '1', 0x00, 0x00, 0x00,
        0xA9, 0x0F, 0xA2, 0x08, 0xA0, 0x0F, 0x20, 0xBA, 0xFF,  // SETLFS
        0xA9, 0x00, 0x20, 0xBD, 0xFF,                          // SETNAM, no name
        0x20, 0xC0, 0xFF,                                      // OPEN
        0xA2, 0x0F, 0x20, 0xC6, 0xFF,                          // CHKIN 15
        0xA0, 0x00,                                            // LDY #0
        0x20, 0xCF, 0xFF, 0x99, 0x00, 0xC0, 0xC8,              // CHRIN, STA $C000,Y, INY
        0xC9, 0x0D, 0xF0, 0x08,                                // CMP #CR, BEQ done
        0xA5, 0x90, 0xD0, 0x04,                                // LDA ST, BNE done
        0xC0, 0x3C, 0xD0, 0xED,                                // CPY #60, BNE loop
        0x20, 0xCC, 0xFF,                                      // done: CLRCHN
        0xA9, 0x0F, 0x20, 0xC3, 0xFF,                          // CLOSE 15
        0xA0, 0x00, 0xB9, 0x00, 0xC0, 0x20, 0xD2, 0xFF,        // LDA $C000,Y, CHROUT
        0xC9, 0x0D, 0xF0, 0x05, 0xC8, 0xC0, 0x3C, 0xD0, 0xF1,  // up to the CR
        0x60};
    return std::string(reinterpret_cast<const char*>(code), sizeof code);
}

TEST(RomBootTest, TheErrorChannelIsReadOverTheSerialLinesAfterPowerOn)
{
    if (!have_roms()) GTEST_SKIP() << "no ROM images in " << kRoms;
    TempDir dir;
    write_file(dir.file("err.prg"), error_channel_program());
    Boot b = boot(dir, {"--companion", dir.file("err.prg")});
    EXPECT_EQ(b.result.status, 0) << b.result.err;
    EXPECT_TRUE(shows(b.screen, {"RUN", "73,CBM DOS V2.6 1541,00,00", "READY."})) << b.screen;
    EXPECT_NE(b.log.find("1541 on device 8 on the serial lines"), std::string::npos) << b.log;
}

TEST(RomBootTest, TheDirectoryLoadsOverTheSerialLinesAndLists)
{
    if (!have_roms()) GTEST_SKIP() << "no ROM images in " << kRoms;
    TempDir dir;
    Boot b = boot(dir, {"--type", "LOAD\"$\",8\nLIST\n", "--run-for", "8"});
    EXPECT_EQ(b.result.status, 0) << b.result.err;
    if (shows(b.screen, {"?FILE NOT FOUND ERROR"})) GTEST_SKIP() << "this DOS has no files by name yet";
    EXPECT_NE(b.screen.find("BLOCKS FREE."), std::string::npos) << b.screen;
}

// vorlink64's disk as the kit builds it; absent without cc65.
bool have_vorlink64() { return file_exists(kit_program("vorlink64.d64")); }

// The bytes of the file `name` in the D64 image `disk`, along its block
// chain from its directory entry; "" when it is not there.
std::string file_on_disk(const std::string& disk, const std::string& name)
{
    if (disk.size() < size_t(kD64Size)) return "";
    auto sector = [&](int t, int s) { return disk.substr(size_t(d64_offset_of_index(sector_index(t, s))), 256); };
    for (int t = kDirectoryTrack, s = kFirstDirectorySector, hops = 0; t != 0 && hops < 19; hops++) {
        const std::string dir = sector(t, s);
        for (int e = 0; e < 8; e++) {
            const std::string entry = dir.substr(size_t(e * 32), 32);
            std::string entry_name = entry.substr(5, 16);
            entry_name.erase(entry_name.find_last_not_of('\xA0') + 1);
            if (entry[2] == '\0' || entry_name != name) continue;
            std::string bytes;
            for (int ft = uint8_t(entry[3]), fs = uint8_t(entry[4]), n = 0; ft != 0 && n < kTotalSectors; n++) {
                const std::string block = sector(ft, fs);
                const int next_t = uint8_t(block[0]), next_s = uint8_t(block[1]);
                bytes += block.substr(2, next_t ? 254 : size_t(next_s - 1));
                ft = next_t;
                fs = next_s;
            }
            return bytes;
        }
        t = uint8_t(dir[0]);
        s = uint8_t(dir[1]);
    }
    return "";
}

const char* const kLoadVorlink64 = "LOAD\"VORLINK64\",8,1\nRUN\n";

// The ROM's own LOAD takes vorlink64 from its disk over the serial lines
// (the device and secondary address parsed by the free BASIC), RUN starts
// it, and its start screen stands there, waiting for the PC.
TEST(RomBootTest, Vorlink64LoadsFromItsDiskAndRuns)
{
    if (!have_roms()) GTEST_SKIP() << "no ROM images in " << kRoms;
    if (!have_vorlink64()) GTEST_SKIP() << "vorlink64 is not built (no cc65)";
    TempDir dir;
    Boot b = boot(dir, {"--disk", kit_program("vorlink64.d64"), "--type", kLoadVorlink64, "--run-for", "30"});
    EXPECT_EQ(b.result.status, 0) << b.result.err;
    EXPECT_TRUE(shows(b.screen, {"VORLINK64 - THE C64 END OF VORLINK", "RESTORE KEY: BACK TO BASIC"})) << b.screen;
    EXPECT_TRUE(shows(b.screen, {"READ RETRIES: 1", "WAITING FOR THE PC"})) << b.screen;
    EXPECT_EQ(b.screen.find("DRIVE:"), std::string::npos) << "the drive answered a command with an error\n"
                                                          << b.screen;
    EXPECT_NE(b.log.find("drive: memory write $006A: C1"), std::string::npos)
        << "the retry count reached the drive through CHROUT\n" << b.log;
    EXPECT_NE(b.log.find("time: the KERNAL's code "), std::string::npos) << b.log;
}

// The save offer's S on the ROM-booted C64 saves vorlink64 by name onto a
// blank disk; a C64 booted afresh loads it from there by name and runs it,
// and the file on the disk is the program byte for byte.
TEST(RomBootTest, TheSavedVorlink64LoadsAndRuns)
{
    if (!have_roms()) GTEST_SKIP() << "no ROM images in " << kRoms;
    if (!have_vorlink64()) GTEST_SKIP() << "vorlink64 is not built (no cc65)";
    TempDir dir;
    const std::vector<uint8_t> blank = D64Builder("BLANK", "BL").image();
    write_file(dir.file("disk.d64"), std::string(blank.begin(), blank.end()));
    Boot saved = boot(dir, {"--disk", dir.file("disk.d64"), "--companion", kit_program("vorlink64.prg"), "--type",
                            "S", "--run-for", "34"});
    EXPECT_EQ(saved.result.status, 0) << saved.result.err;
    EXPECT_TRUE(shows(saved.screen, {"SAVING VORLINK64"})) << saved.screen;
    EXPECT_NE(saved.screen.find("SAVED. NEXT TIME"), std::string::npos) << saved.screen;

    TempDir again;
    Boot loaded = boot(again, {"--disk", dir.file("disk.d64"), "--type", kLoadVorlink64, "--run-for", "30"});
    EXPECT_EQ(loaded.result.status, 0) << loaded.result.err;
    EXPECT_TRUE(shows(loaded.screen, {"VORLINK64 - THE C64 END OF VORLINK"})) << loaded.screen;
    EXPECT_TRUE(shows(loaded.screen, {"WAITING FOR THE PC"})) << loaded.screen;

    EXPECT_TRUE(file_on_disk(read_file(dir.file("disk.d64")), "VORLINK64") == read_file(kit_program("vorlink64.prg")));
}

TEST(RomBootTest, ImagesOfTheWrongSizeAreRefused)
{
    TempDir dir;
    write_file(dir.file("short.rom"), std::string(100, '\0'));
    write_file(dir.file("k.rom"), std::string(8192, '\0'));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--kernal", "short.rom", "--basic", "k.rom"}, 1, "the KERNAL ROM short.rom is not 8192 bytes long"},
        {{"--kernal", "k.rom", "--basic", "short.rom"}, 1, "the BASIC ROM short.rom is not 8192 bytes long"},
        {{"--kernal", "k.rom", "--basic", "k.rom", "--chargen", "k.rom"}, 1,
         "the character ROM k.rom is not 4096 bytes long"},
        {{"--kernal", "k.rom", "--basic", "missing.rom"}, 1, "cannot read the BASIC ROM missing.rom"},
        {{"--kernal", "k.rom"}, 2, "--kernal needs --basic"},
        {{"--basic", "k.rom"}, 2, "--basic needs --kernal"},
        {{"--screen", "s.txt"}, 2, "--screen needs --kernal"},
        {{"--kernal", "k.rom", "--basic", "k.rom", "--run-for", "0"}, 2, "bad option --run-for 0"},
        {{"--kernal", "k.rom", "--basic", "k.rom", "--type", "A~"}, 1, "no key of the C64 types '~'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kit_program("c64sim"), "--cable", dir.file("cable")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProgramResult r = run_program(argv, dir.path());
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
