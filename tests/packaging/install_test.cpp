// SPDX-License-Identifier: GPL-3.0-or-later
// The kit installed into a fresh prefix with `cmake --install`, and the
// Debian package that `cpack -G DEB` makes from this build tree: where each
// file lands, the declared dependencies, and that what was installed runs.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace {

const std::string kBuild = KIT_BUILD_DIR;

std::vector<std::string> split_list(const std::string& list, char separator = ',')
{
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, separator);)
        if (!item.empty()) items.push_back(item);
    return items;
}

bool executable(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

std::string source_file(const std::string& name)
{
    return std::string(KIT_SOURCE_DIR) + "/" + name;
}

bool companion_built() { return file_exists(kBuild + "/bin/vorlink64.prg"); }

// The files, relative to the prefix, that an installation must hold.
std::vector<std::string> expected_files()
{
    std::vector<std::string> files;
    for (const std::string& program : split_list(KIT_PROGRAMS)) {
        files.push_back("bin/" + program);
        files.push_back("share/man/man1/" + program + ".1.gz");
    }
    files.push_back("share/doc/c64-disk-kit/README.md");
    files.push_back("share/doc/c64-disk-kit/copyright");
    if (companion_built())
        for (const char* name : {"vorlink64.prg", "vorlink64.d64", "vorlink64-receiver.bin", "vorlink64-loader.bas"})
            files.push_back(std::string("share/c64-disk-kit/") + name);
    return files;
}

std::string first_deb(const std::string& folder)
{
    std::string found;
    DIR* d = opendir(folder.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0) found = folder + "/" + name;
    }
    closedir(d);
    return found;
}

// The installed programs start from where they were put, their pages read
// back through the page linter from the compressed files, and the README
// is the tree's own.
TEST(Install, PutsProgramsPagesAndReadmeUnderThePrefix)
{
    TempDir prefix;
    const ProgramResult r = run_program({KIT_CMAKE, "--install", kBuild, "--prefix", prefix.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    for (const std::string& file : expected_files()) EXPECT_TRUE(file_exists(prefix.file(file))) << file;
    for (const std::string& program : split_list(KIT_PROGRAMS)) {
        EXPECT_TRUE(executable(prefix.file("bin/" + program))) << program;
        ASSERT_STRNE(KIT_MANDOC, "") << "mandoc is not installed (Debian package mandoc)";
        const ProgramResult lint =
            run_program({KIT_MANDOC, "-T", "lint", "-W", "warning", prefix.file("share/man/man1/" + program + ".1.gz")});
        EXPECT_EQ(lint.status, 0) << program << lint.out << lint.err;
    }
    EXPECT_EQ(read_file(prefix.file("share/doc/c64-disk-kit/README.md")), read_file(source_file("README.md")));
    const std::string copyright = read_file(prefix.file("share/doc/c64-disk-kit/copyright"));
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    EXPECT_NE(copyright.find("\nLicense: GPL-3+\n"), std::string::npos);
    if (companion_built()) {
        for (const char* name : {"vorlink64.prg", "vorlink64.d64", "vorlink64-receiver.bin"})
            EXPECT_EQ(read_file(prefix.file(std::string("share/c64-disk-kit/") + name)), read_file(kBuild + "/bin/" + name))
                << name;
        EXPECT_EQ(read_file(prefix.file("share/c64-disk-kit/vorlink64-loader.bas")),
                  read_file(source_file("companion/vorlink64-loader.bas")));
    }

    const ProgramResult version = run_program({prefix.file("bin/d64pair"), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "d64pair 1.0.0\n");
}

// The installed vorlink sends the installed vorlink64.prg before the one in
// the build: a spoilt installed copy is what it refuses, by its full name,
// before it looks for a port.
TEST(Install, SendCompanionTakesTheInstalledProgram)
{
    if (!companion_built()) GTEST_SKIP() << "vorlink64.prg is not built (no cc65)";
    TempDir prefix;
    ASSERT_EQ(run_program({KIT_CMAKE, "--install", kBuild, "--prefix", prefix.path()}).status, 0);
    char* real = realpath(prefix.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string installed = std::string(real) + "/share/c64-disk-kit/vorlink64.prg";
    std::free(real);
    write_file(installed, "x");
    unsetenv("VORLINK_CABLE");
    const ProgramResult r = run_program({prefix.file("bin/vorlink"), "--send-companion", "lpt5"}, prefix.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "vorlink: " + installed + ": not a program file (too short)\n");
}

// The package holds exactly the installation under /usr, declares the
// shared libraries the programs link (the C and C++ runtimes, ncursesw for
// the terminal), and its programs run once unpacked.
TEST(DebianPackage, HoldsTheKitUnderUsrWithItsDependencies)
{
    ASSERT_STRNE(KIT_DPKG_DEB, "") << "dpkg-deb is not installed (Debian package dpkg)";
    TempDir out;
    const ProgramResult made = run_program(
        {KIT_CPACK, "--config", kBuild + "/CPackConfig.cmake", "-G", "DEB", "-B", out.path()}, kBuild);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const std::string deb = first_deb(out.path());
    ASSERT_NE(deb, "") << made.out;

    const ProgramResult list = run_program({KIT_DPKG_DEB, "--contents", deb});
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::string> files;
    for (const std::string& line : split_list(list.out, '\n')) {
        const size_t at = line.find(" ./");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string path = line.substr(at + 3);
        EXPECT_EQ(path.rfind("usr/", 0), 0u) << path;
        if (line[0] == '-') files.push_back(path.substr(4));
    }
    std::vector<std::string> want = expected_files();
    std::sort(want.begin(), want.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, want);

    const ProgramResult fields = run_program({KIT_DPKG_DEB, "--field", deb, "Package", "Version", "Depends"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: c64-disk-kit\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Version: 1.0.0\n"), std::string::npos) << fields.out;
    for (const char* library : {"libc6 ", "libstdc++6 ", "libncursesw6 "})
        EXPECT_NE(fields.out.find(library), std::string::npos) << library << " missing from\n" << fields.out;

    TempDir root;
    ASSERT_EQ(run_program({KIT_DPKG_DEB, "--extract", deb, root.path()}).status, 0);
    const ProgramResult version = run_program({root.file("usr/bin/d64pair"), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "d64pair 1.0.0\n");
}

}  // namespace
