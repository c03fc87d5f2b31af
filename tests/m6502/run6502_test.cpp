// SPDX-License-Identifier: GPL-3.0-or-later
// run6502 as a program: small binaries written by the test, run to their
// trap, and the ways a run can fail.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit_version.h"
#include "tests/support/run_program.h"

namespace {

std::string bytes(std::initializer_list<uint8_t> list) { return std::string(list.begin(), list.end()); }

// Counts X down to zero, checks it, and ends in its success trap at $020C
// after 2 + 5 * 2 + 4 * 3 + 2 + 2 + 3 + 3 = 34 cycles.
const std::string kCountdown = bytes({
    0xA2, 0x05,        // $0200 LDX #5
    0xCA,              // $0202 DEX
    0xD0, 0xFD,        // $0203 BNE $0202
    0xE0, 0x00,        // $0205 CPX #0
    0xF0, 0x03,        // $0207 BEQ $020C
    0x4C, 0x09, 0x02,  // $0209 JMP $0209   failure trap
    0x4C, 0x0C, 0x02,  // $020C JMP $020C   success trap
});

// A check that fails: it ends in its failure trap, a branch to itself.
const std::string kFailingCheck = bytes({
    0xA9, 0x01,        // $0200 LDA #1
    0xC9, 0x02,        // $0202 CMP #2
    0xF0, 0x02,        // $0204 BEQ $0208
    0xD0, 0xFE,        // $0206 BNE $0206   failure trap
    0x4C, 0x08, 0x02,  // $0208 JMP $0208   success trap
});

// Four bytes of data, then the code that traps at once.
const std::string kDataThenCode = bytes({0x00, 0x00, 0x00, 0x00, 0x4C, 0x04, 0x10});

ProgramResult run6502(const TempDir& dir, const std::string& program, std::vector<std::string> args)
{
    write_file(dir.file("prog.bin"), program);
    args.insert(args.begin(), {kit_program("run6502"), "prog.bin"});
    return run_program(args, dir.path());
}

TEST(Run6502, TrapsAreReportedWithAddressAndCycles)
{
    struct Case {
        const char* what;
        const std::string& program;
        std::vector<std::string> args;
        std::string out;
    };
    const Case kCases[] = {
        {"success trap", kCountdown, {"--load", "0x0200"}, "trap at $020C after 34 cycles\n"},
        {"failure trap", kFailingCheck, {"--load", "$0200"}, "trap at $0206 after 9 cycles\n"},
        {"start after data", kDataThenCode, {"--load", "$1000", "--start", "0x1004"}, "trap at $1004 after 3 cycles\n"},
        {"decimal addresses", kDataThenCode, {"--start", "4100", "--load", "4096"}, "trap at $1004 after 3 cycles\n"},
        {"trap within the limit", kCountdown, {"--load", "512", "--max-cycles", "34"}, "trap at $020C after 34 cycles\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ProgramResult r = run6502(dir, c.program, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Run6502, FailedRunsExitWithAMessage)
{
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case kCases[] = {
        {"cycles run out", bytes({0xEA, 0x4C, 0x00, 0x02}), {"--load", "$200", "--max-cycles", "100"}, 1,
         "run6502: no trap after 100 cycles (PC at $0200)\n"},
        {"undocumented opcode", bytes({0xEA, 0x02}), {"--load", "$0300"}, 1,
         "run6502: undocumented opcode $02 at $0301 after 2 cycles\n"},
        {"past the end of memory", bytes({0xEA, 0xEA}), {"--load", "$FFFF"}, 1,
         "run6502: prog.bin does not fit in memory from $FFFF\n"},
        {"address out of range", kCountdown, {"--load", "0x10000"}, 2, "run6502: bad option --load 0x10000\n"},
        {"negative address", kCountdown, {"--start", "-1"}, 2, "run6502: bad option --start -1\n"},
        {"no cycle count", kCountdown, {"--max-cycles", "lots"}, 2, "run6502: bad option --max-cycles lots\n"},
        {"option without value", kCountdown, {"--start"}, 2, "run6502: --start needs a value\n"},
        {"unknown option", kCountdown, {"--trace", "1"}, 2, "run6502: unknown option --trace\n"},
        {"unknown option last", kCountdown, {"--bogus"}, 2, "run6502: unknown option --bogus\n"},
        {"empty file", "", {}, 1, "run6502: prog.bin is empty\n"},
        {"no trap within the default limit", bytes({0xEA, 0x4C, 0x00, 0x02}), {"--load", "$200"}, 1,
         "run6502: no trap after 200000000 cycles (PC at $0200)\n"},
        {"two files", kCountdown, {"other.bin"}, 2, "run6502: one program file only (other.bin)\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ProgramResult r = run6502(dir, c.program, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Run6502, FileProblems)
{
    TempDir dir;
    ProgramResult missing = run_program({kit_program("run6502"), "absent.bin"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "run6502: cannot open absent.bin: No such file or directory\n");

    ProgramResult directory = run_program({kit_program("run6502"), "."}, dir.path());
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.err, "run6502: cannot open .: not a regular file\n");

    ProgramResult none = run_program({kit_program("run6502")}, dir.path());
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err.rfind("usage: run6502 FILE", 0), 0u) << none.err;
}

TEST(Run6502, HelpAndVersion)
{
    ProgramResult help = run_program({kit_program("run6502"), "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: run6502 FILE [--load ADDR] [--start ADDR] [--max-cycles N]\n", 0), 0u);
    EXPECT_NE(help.out.find("--max-cycles N: 200000000 by default"), std::string::npos) << help.out;

    ProgramResult version = run_program({kit_program("run6502"), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("run6502 ") + KIT_VERSION + "\n");
}

// The public functional test from the shared folder beside the project, as
// a person would run it: the whole 64 KiB image at $0000, started at $0400.
TEST(Run6502, PassesThePublicFunctionalTest)
{
    std::string image = std::string(KIT_SOURCE_DIR) + "/../shared/6502/6502_functional_test.bin";
    if (!file_exists(image)) GTEST_SKIP() << "no " << image;
    ProgramResult r = run_program({kit_program("run6502"), image, "--start", "$0400", "--max-cycles", "200000000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("trap at $3469 after ", 0), 0u) << r.out;
}

}  // namespace
