// c64sim booting a freely licensed KERNAL and BASIC from the images kept
// beside the project (skipped where they are absent): BASIC's ready prompt,
// typing at it, the serial bus with no drive on it, and a program put in
// memory and RUN. Each run ends after a few seconds of emulated time.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
        std::vector<std::string> shown;
    } cases[] = {
        {"PRINT \"HELLO\"\\nPRINT \"$\"\\n", {"PRINT \"HELLO\"", "HELLO", "READY.", "PRINT \"$\"", "$", "READY."}},
        // No drive answers on the serial lines yet: nobody is there.
        {"LOAD\"$\",8\n", {"LOAD\"$\",8", "SEARCHING FOR $", "?DEVICE NOT PRESENT ERROR", "READY."}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Boot b = boot(dir, {"--type", c.keys});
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
