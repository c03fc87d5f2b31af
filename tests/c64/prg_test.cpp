// SPDX-License-Identifier: GPL-3.0-or-later
// Program files: the load address, and where a program with a BASIC line
// starts.
#include <gtest/gtest.h>

#include "c64/prg.h"
#include "tests/support/run_program.h"

namespace {

// A one-line BASIC program at $0801 holding `line` (tokens as bytes).
std::vector<uint8_t> basic_file(const std::vector<uint8_t>& line)
{
    std::vector<uint8_t> f = {0x01, 0x08};
    const uint16_t next = uint16_t(0x0801 + 4 + line.size() + 1);
    f.insert(f.end(), {uint8_t(next), uint8_t(next >> 8), 10, 0});
    f.insert(f.end(), line.begin(), line.end());
    f.insert(f.end(), {0x00, 0x00, 0x00, 0xEA});
    return f;
}

std::vector<uint8_t> with_text(std::vector<uint8_t> bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

TEST(PrgTest, StartsAtTheSysAddressOfABasicLineElseAtTheLoadAddress)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        uint16_t start;
    } cases[] = {
        {"SYS 2064", basic_file(with_text({0x9E}, "2064")), 2064},
        {"SYS with a space and parenthesis", basic_file(with_text({0x9E}, " (2061)")), 2061},
        {"no SYS: PRINT", basic_file(with_text({0x99}, "2064")), 0x0801},
        {"SYS without digits", basic_file(with_text({0x9E}, "A")), 0x0801},
        {"SYS beyond $FFFF", basic_file(with_text({0x9E}, "70000")), 0x0801},
        {"machine code at $C000", {0x00, 0xC0, 0xA9, 0x00, 0x60}, 0xC000},
    };
    for (const Case& c : cases) {
        Prg prg;
        std::string error;
        ASSERT_TRUE(prg_from_bytes(c.file, prg, error)) << c.name << ": " << error;
        EXPECT_EQ(prg.start_address, c.start) << c.name;
        EXPECT_EQ(prg.load_address, uint16_t(c.file[0] | (c.file[1] << 8))) << c.name;
        EXPECT_EQ(prg.bytes.size(), c.file.size() - 2) << c.name;
    }
}

TEST(PrgTest, RefusesFilesThatCannotBeLoaded)
{
    TempDir dir;
    write_file(dir.file("short.prg"), std::string("\x01\x08", 2));
    std::vector<uint8_t> past_end = {0xFE, 0xFF, 1, 2, 3};
    const std::string past(past_end.begin(), past_end.end());
    write_file(dir.file("past.prg"), past);
    struct Case {
        std::string path, message;
    } cases[] = {
        {dir.file("short.prg"), "needs a load address and at least one byte"},
        {dir.file("past.prg"), "runs past the end of memory"},
        {dir.file("missing.prg"), "No such file"},
        {dir.path(), "not a regular file"},
    };
    for (const Case& c : cases) {
        Prg prg;
        std::string error;
        EXPECT_FALSE(prg_load_file(c.path, prg, error)) << c.path;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
