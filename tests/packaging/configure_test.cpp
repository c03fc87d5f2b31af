// SPDX-License-Identifier: GPL-3.0-or-later
// This source tree configured afresh on machines that lack what only the
// tests or the C64 program need: the programs are still built, what is left
// out is said once, and nothing that needs the missing tool stays behind.
// Configure only, in a scratch folder, so that each case takes a second.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace {

size_t count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// The folders CMake looks for programs in on its own (its system prefixes'
// bin/) and those on PATH.
std::vector<std::string> program_folders()
{
    std::vector<std::string> folders = {"/usr/local/bin", "/usr/bin", "/bin", "/usr/local/sbin", "/usr/sbin", "/sbin"};
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');)
        if (!folder.empty()) folders.push_back(folder);
    return folders;
}

// A folder of links to every program in those folders but those in
// `hidden`, to stand in for PATH on a machine without them; CMake is told
// to pass over the real folders.
std::string path_without(const TempDir& dir, const std::set<std::string>& hidden)
{
    const std::string bin = dir.file("path");
    mkdir(bin.c_str(), 0700);
    for (const std::string& folder : program_folders()) {
        DIR* d = opendir(folder.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == ".." || hidden.count(name)) continue;
            // The first folder on PATH wins, as for the shell; a name taken stays.
            symlink((folder + "/" + name).c_str(), (bin + "/" + name).c_str());
        }
        closedir(d);
    }
    return bin;
}

// The names of the build's targets, from the generated build system.
std::set<std::string> targets(const std::string& build)
{
    const ProgramResult help = run_program({KIT_CMAKE, "--build", build, "--target", "help"});
    std::set<std::string> names;
    std::stringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("... ", 0) != 0) continue;
        std::string name = line.substr(4);
        const size_t space = name.find(' ');
        names.insert(name.substr(0, space));
    }
    return names;
}

struct ConfigureCase {
    const char* name;
    std::vector<std::string> options;
    std::set<std::string> hidden_programs;
    std::string said_once;                // the one message naming what is left out
    std::vector<std::string> built;       // targets that are there
    std::vector<std::string> left_out;    // targets that are not
};

void PrintTo(const ConfigureCase& c, std::ostream* os) { *os << c.name; }

class ConfigureTest : public ::testing::TestWithParam<ConfigureCase> {};

TEST_P(ConfigureTest, BuildsTheProgramsAndSaysOnceWhatIsLeftOut)
{
    const ConfigureCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> argv = {KIT_CMAKE, "-S", KIT_SOURCE_DIR, "-B", dir.file("build"), "-G", KIT_GENERATOR,
                                     "-DCMAKE_CXX_COMPILER=" KIT_CXX_COMPILER,
                                     "-DCMAKE_MAKE_PROGRAM=" KIT_MAKE_PROGRAM};
    argv.insert(argv.end(), c.options.begin(), c.options.end());

    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    if (!c.hidden_programs.empty()) {
        const std::string bin = path_without(dir, c.hidden_programs);
        std::string ignored;
        for (const std::string& folder : program_folders()) ignored += (ignored.empty() ? "" : ";") + folder;
        argv.push_back("-DCMAKE_IGNORE_PATH=" + ignored);
        setenv("PATH", bin.c_str(), 1);
    }
    const ProgramResult r = run_program(argv);
    setenv("PATH", saved_path.c_str(), 1);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string said = r.out + r.err;
    EXPECT_EQ(count_of(said, c.said_once), 1u) << said;

    const std::set<std::string> names = targets(dir.file("build"));
    for (const char* program : {"vorlink", "tabulo", "konvo", "c64sim", "d64pair", "run6502", "man_pages"})
        EXPECT_TRUE(names.count(program)) << program;
    for (const std::string& target : c.built) EXPECT_TRUE(names.count(target)) << target;
    for (const std::string& target : c.left_out) EXPECT_FALSE(names.count(target)) << target;
}

const std::vector<std::string> kTestTargets = {"vorlink_menu_test", "e2e_test", "install_test",
                                               "transfer_bench_inprocess", "c64_bench"};

INSTANTIATE_TEST_SUITE_P(
    Machines, ConfigureTest,
    ::testing::Values(
        ConfigureCase{"TestsOff", {"-DKIT_TESTS=OFF"}, {},
                      "KIT_TESTS=OFF: the tests, benchmarks and fuzz targets are left out", {}, kTestTargets},
        ConfigureCase{"NoGoogleTest", {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"}, {},
                      "GoogleTest not found (install libgtest-dev): the tests, benchmarks and fuzz targets are left out",
                      {}, kTestTargets},
        ConfigureCase{"NoCc65", {}, {"ca65", "ld65"}, "ca65/ld65 not found (install cc65)",
                      {"vorlink_menu_test", "e2e_test", "e2e_companion_test"},
                      {"companion", "companion_test", "e2e_vorlink64_test", "companion_disk"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
