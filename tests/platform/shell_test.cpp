// SPDX-License-Identifier: GPL-3.0-or-later
// The listing of the current directory shown by the transfer tool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "tests/support/run_program.h"

namespace {

class ShellListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(saved_cwd_), 0); }

    // Runs the listing; `status` gets its result.
    std::vector<std::string> list(int& status)
    {
        testing::internal::CaptureStdout();
        status = shell_list_directory();
        std::stringstream out(testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        return lines;
    }

    TempDir dir_;

private:
    char saved_cwd_[PATH_MAX];
};

void set_modified(const std::string& path, int year, int month, int day, int hour, int minute)
{
    struct tm when {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_isdst = -1;
    timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

int line_of(const std::vector<std::string>& lines, const std::string& ending)
{
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].size() >= ending.size() &&
            lines[i].compare(lines[i].size() - ending.size(), ending.size(), ending) == 0) {
            return int(i);
        }
    }
    return -1;
}

TEST_F(ShellListing, ShowsSortedEntriesWithSizeDateAndATotal)
{
    write_file(dir_.file("b.q64"), std::string(2051, 'q'));
    write_file(dir_.file("A.D64"), std::string(10, 'd'));
    ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0755), 0);
    set_modified(dir_.file("A.D64"), 2001, 2, 3, 4, 5);

    int status;
    std::vector<std::string> lines = list(status);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(dir_.path()), std::string::npos) << all;

    int a = line_of(lines, " A.D64"), b = line_of(lines, " b.q64"), sub = line_of(lines, " sub");
    ASSERT_TRUE(a >= 0 && b >= 0 && sub >= 0) << all;
    EXPECT_LT(a, b);  // letters first, whatever their case
    EXPECT_LT(b, sub);
    EXPECT_TRUE(std::regex_match(lines[size_t(a)], std::regex("2001-02-03  04:05 +10 A\\.D64")))
        << lines[size_t(a)];
    EXPECT_TRUE(std::regex_search(lines[size_t(b)], std::regex(" 2051 b\\.q64$"))) << lines[size_t(b)];
    EXPECT_TRUE(std::regex_search(lines[size_t(sub)], std::regex("<DIR> +sub$"))) << lines[size_t(sub)];
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(" +2 file\\(s\\) +2061 bytes"))) << all;
}

TEST_F(ShellListing, ControlCodesInANameAreNotSentToTheTerminal)
{
    write_file(dir_.file("bad\x1b[2Jname"), "");
    int status;
    std::vector<std::string> lines = list(status);
    EXPECT_EQ(status, 0);
    EXPECT_GE(line_of(lines, " bad?[2Jname"), 0);
    for (const auto& l : lines) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
}

TEST_F(ShellListing, AnUnreadableDirectoryIsReported)
{
    if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every directory";
    ASSERT_EQ(mkdir(dir_.file("locked").c_str(), 0700), 0);
    ASSERT_EQ(chdir(dir_.file("locked").c_str()), 0);
    ASSERT_EQ(chmod(".", 0300), 0);
    int status;
    std::vector<std::string> lines = list(status);
    chmod(".", 0700);
    EXPECT_EQ(status, -1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Cannot list the current directory: Permission denied");
}

}  // namespace
