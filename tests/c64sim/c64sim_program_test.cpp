// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator as a program: its options, the cable it makes and removes,
// and its log.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "cable/cable.h"
#include "tests/support/far_end_thread.h"
#include "tests/support/run_program.h"

namespace {

struct BadCommandCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};

void PrintTo(const BadCommandCase& c, std::ostream* os) { *os << c.name; }

class C64simCommandLineTest : public ::testing::TestWithParam<BadCommandCase> {};

TEST_P(C64simCommandLineTest, RefusesBadCommandLines)
{
    TempDir dir;
    write_file(dir.file("short.d64"), "abc");
    std::vector<std::string> argv = {kit_program("c64sim")};
    for (const auto& a : GetParam().args) argv.push_back(a);
    ProgramResult r = run_program(argv, dir.path());
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, C64simCommandLineTest,
    ::testing::Values(BadCommandCase{"UnknownOption", {"--frobnicate", "1"}, 2, "c64sim: unknown option --frobnicate\n"},
                      BadCommandCase{"UnknownOptionLast", {"--bogus"}, 2, "c64sim: unknown option --bogus\n"},
                      BadCommandCase{"MissingValue", {"--disk"}, 2, "needs a value"},
                      BadCommandCase{"BadDelay", {"--sector-delay", "-5"}, 2, "bad option"},
                      BadCommandCase{"NoDelayedBlocks", {"--sector-delay", "5,0"}, 2, "bad option"},
                      BadCommandCase{"DelayedBlocksMissing", {"--sector-delay", "5,"}, 2, "bad option"},
                      BadCommandCase{"DelayedBlocksNotANumber", {"--sector-delay", "5,x"}, 2, "bad option"},
                      BadCommandCase{"DelayedBlocksFirst", {"--sector-delay", ",5"}, 2, "bad option"},
                      BadCommandCase{"NoFaultRate", {"--fault-rate", "0"}, 2, "bad option"},
                      BadCommandCase{"FaultRateNotANumber", {"--fault-rate", "often"}, 2, "bad option"},
                      BadCommandCase{"UnknownFault", {"--faults", "line,gremlins"}, 2, "unknown fault 'gremlins'"},
                      BadCommandCase{"NotAnImage", {"--disk", "short.d64"}, 1, "not a D64 image"},
                      BadCommandCase{"CableExists", {"--cable", "short.d64"}, 1, "cannot create"},
                      BadCommandCase{"EmulatorOptionAlone", {"--real-speed=cpu"}, 2, "--real-speed=cpu needs --companion"},
                      BadCommandCase{"KeysWithoutAC64", {"--type", "S"}, 2, "--type needs --companion"},
                      BadCommandCase{"NtscWithoutAC64", {"--ntsc"}, 2, "--ntsc needs --companion"},
                      BadCommandCase{"DosMessageTooLong", {"--dos-message", std::string(40, '7')}, 2,
                                     "--dos-message: printable ASCII"},
                      BadCommandCase{"DosMessageUnprintable", {"--dos-message", "73,\x01"}, 2,
                                     "--dos-message: printable ASCII"},
                      BadCommandCase{"NativeFaultOnTheEmulator", {"--companion", "short.d64", "--faults", "line"}, 2,
                                     "the only fault is 'glitch'"},
                      BadCommandCase{"FaultRateOnTheEmulator", {"--companion", "short.d64", "--fault-rate", "4"}, 2,
                                     "c64sim: --fault-rate is not for --companion"},
                      BadCommandCase{"GlitchOnTheNativeSimulator", {"--faults", "glitch"}, 2, "unknown fault 'glitch'"},
                      BadCommandCase{"GlitchGapWithoutGlitches", {"--companion", "short.d64", "--glitch-gap", "5"}, 2,
                                     "c64sim: --glitch-gap needs --faults glitch"},
                      BadCommandCase{"GlitchGapOnTheNativeSimulator", {"--glitch-gap", "5"}, 2,
                                     "c64sim: --glitch-gap needs --companion"},
                      BadCommandCase{"NoGlitchGap", {"--companion", "short.d64", "--faults", "glitch", "--glitch-gap", "0"},
                                     2, "bad option"},
                      BadCommandCase{"StartBeyondMemory", {"--companion", "short.d64", "--start", "$10000"}, 2,
                                     "bad option"},
                      BadCommandCase{"MissingProgram", {"--companion", "none.prg"}, 1, "cannot read"},
                      BadCommandCase{"EmulatorWithABadDisk", {"--companion", "short.d64", "--disk", "short.d64"}, 1,
                                     "short.d64"}),
    [](const auto& info) { return std::string(info.param.name); });

// --help and --version answer on standard output with status 0 wherever
// they stand, before any other option is looked at; no cable is made.
TEST(C64simProgramTest, HelpAndVersionAnswerOnStandardOutput)
{
    struct Case {
        std::vector<std::string> args;
        const char* starts;
    } cases[] = {
        {{"--help"}, "usage: c64sim "},
        {{"--disk", "short.d64", "-h"}, "usage: c64sim "},
        {{"--frobnicate", "1", "--help"}, "usage: c64sim "},
        {{"--version"}, "c64sim 1.0.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        write_file(dir.file("short.d64"), "abc");
        std::vector<std::string> argv = {kit_program("c64sim")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProgramResult r = run_program(argv, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        if (c.args.back() != "--version") {
            EXPECT_NE(r.out.find("--real-speed=cpu: the C64 at its real clock, the drive answering at once"),
                      std::string::npos) << r.out;
        }
    }
}

// Starts c64sim with a pipe on its standard output; returns its pid.
pid_t start_simulator(const std::vector<std::string>& args, FILE*& out)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        static std::string program = kit_program("c64sim");
        argv.push_back(program.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    out = fdopen(fds[0], "r");
    return pid;
}

TEST(C64simProgramTest, AnnouncesItsCableAndRemovesItOnSigterm)
{
    TempDir dir;
    const std::string cable = dir.file("my.cable");
    const std::string log = dir.file("sim.log");
    FILE* out = nullptr;
    pid_t pid = start_simulator({"--cable", cable, "--log", log}, out);
    ASSERT_GT(pid, 0);
    char line[512] = {0};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_EQ(std::string(line), "c64sim: cable ready at " + cable + "\n");
    struct stat st;
    ASSERT_EQ(stat(cable.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(file_exists(cable));
    const auto lines = read_log_lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "end data=ff");
}

// A process id that no process has any more.
uint32_t gone_pid()
{
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return uint32_t(child);
}

// --cable PATH where a cable file already is: one left by a simulator that
// has gone is replaced by a new file renamed into place; one whose
// simulator still runs is refused and left alone.
TEST(C64simProgramTest, ReplacesACableLeftBehind)
{
    TempDir dir;
    const std::string path = dir.file("cable");
    std::string error;
    CableRegisters* old = cable_create(path, "native", error);
    ASSERT_NE(old, nullptr) << error;
    old->far_end_pid.store(gone_pid());
    CableIdentity before, now;
    ASSERT_TRUE(cable_identity_at(path, before));

    FILE* out = nullptr;
    pid_t pid = start_simulator({"--cable", path}, out);
    ASSERT_GT(pid, 0);
    char line[512] = {0};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_EQ(std::string(line), "c64sim: cable ready at " + path + "\n");
    ASSERT_TRUE(cable_identity_at(path, now));
    EXPECT_FALSE(now == before) << "a new file at the path";
    CableRegisters* fresh = cable_open(path, error);
    ASSERT_NE(fresh, nullptr) << error;
    EXPECT_EQ(fresh->far_end_pid.load(), uint32_t(pid));
    cable_unmap(fresh);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::fclose(out);
    cable_unmap(old);
}

TEST(C64simProgramTest, RefusesACableWhoseSimulatorStillRuns)
{
    TempDir dir;
    const std::string path = dir.file("cable");
    std::string error;
    CableRegisters* in_use = cable_create(path, "native", error);  // made by this process, which runs
    ASSERT_NE(in_use, nullptr) << error;
    CableIdentity before, now;
    ASSERT_TRUE(cable_identity_at(path, before));
    ProgramResult r = run_program({kit_program("c64sim"), "--cable", path}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("still runs (pid " + std::to_string(getpid()) + ")"), std::string::npos) << r.err;
    ASSERT_TRUE(cable_identity_at(path, now));
    EXPECT_TRUE(now == before);
    cable_unmap(in_use);
}

TEST(C64simProgramTest, DefaultCableLivesInAPrivatePlace)
{
    TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    FILE* out = nullptr;
    pid_t pid = start_simulator({}, out);
    ASSERT_GT(pid, 0);
    char line[512] = {0};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    const std::string prefix = "c64sim: cable ready at " + dir.path() + "/c64sim-";
    EXPECT_EQ(std::string(line).rfind(prefix, 0), 0u) << line;
    std::string path = std::string(line).substr(std::string("c64sim: cable ready at ").size());
    path.pop_back();
    EXPECT_TRUE(file_exists(path));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(out);
    EXPECT_FALSE(file_exists(path));
}

}  // namespace
