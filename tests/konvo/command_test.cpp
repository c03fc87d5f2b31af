// SPDX-License-Identifier: GPL-3.0-or-later
// The command line, the refusal to overwrite, and every error outside the
// records themselves: each ends with its message and status 1 and leaves
// no file behind.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/geometry.h"
#include "tests/konvo/konvo_fixture.h"

namespace {

using Files = std::vector<std::string>;

// A set whose records are all fill records: a short stream.
ZipcodeSet fill_set()
{
    ZipcodeSet set;
    set.stream = zipcode_stream(blank_image(), all_sectors(ZipKind::fill));
    return set;
}

// Runs `body` with files limited to `bytes`. SIGXFSZ stays at its default,
// which would kill the child at the limit: konvo has to turn it into a
// failed write itself. (The test writes nothing big meanwhile.)
template <typename Body>
ProgramResult with_file_size_limit(rlim_t bytes, Body body)
{
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = bytes;
    auto old_handler = signal(SIGXFSZ, SIG_DFL);
    setrlimit(RLIMIT_FSIZE, &limited);
    ProgramResult result = body();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    return result;
}

class KonvoCommandTest : public KonvoTest {};

TEST_F(KonvoCommandTest, WrongArgumentCountPrintsUsageAndTouchesNothing)
{
    for (const Files& args : {Files{}, Files{"disk", "out.d64"}, Files{"disk", "out.d64", "out.q64", "x"}}) {
        SCOPED_TRACE(args.size());
        ProgramResult r = run(args);
        EXPECT_EQ(r.out, kTitle + kUsage);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(work_files().empty());
        EXPECT_TRUE(temp_empty());
    }
}

// --help and --version answer on standard output with status 0 before the
// argument count is looked at; nothing is created.
TEST_F(KonvoCommandTest, HelpAndVersionComeBeforeTheArgumentRules)
{
    struct Case {
        Files args;
        std::string starts;
    } cases[] = {
        {{"--help"}, "Usage: konvo NAME OUT.D64 OUT.Q64\n"},
        {{"-h", "disk", "out.d64", "out.q64"}, "Usage: konvo NAME OUT.D64 OUT.Q64\n"},
        {{"--version"}, "konvo 1.0.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProgramResult r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
        EXPECT_TRUE(work_files().empty());
        EXPECT_TRUE(temp_empty());
    }
}

// The D64 name is tested first; an existing file is left as it was, and
// neither the temporary file nor a set file is touched (there is no set).
TEST_F(KonvoCommandTest, ExistingOutputIsRefusedBeforeAnythingElse)
{
    struct Case {
        Files existing;
        std::string named;
    };
    for (const Case& c : {Case{{"out.d64", "out.q64"}, "out.d64"}, Case{{"out.q64"}, "out.q64"}}) {
        SCOPED_TRACE(c.named);
        for (const std::string& name : c.existing) write_file(work.file(name), "keep " + name);
        ProgramResult r = run({"disk", "out.d64", "out.q64"});
        EXPECT_EQ(r.out, kTitle + "\nERROR: " + c.named + " already exists\n\n");
        EXPECT_EQ(r.status, 1);
        for (const std::string& name : c.existing) EXPECT_EQ(read_file(work.file(name)), "keep " + name);
        EXPECT_EQ(work_files().size(), c.existing.size());
        EXPECT_TRUE(temp_empty());
        for (const std::string& name : c.existing) std::remove(work.file(name).c_str());
    }
}

// The files before the missing one have been copied already; the message
// names the missing file with its digit.
TEST_F(KonvoCommandTest, MissingSetFileIsNamedAndNothingIsLeft)
{
    ZipcodeSet set = fill_set();
    for (int missing = 1; missing <= 4; missing++) {
        std::string name = std::to_string(missing) + "!disk";
        SCOPED_TRACE(name);
        ASSERT_TRUE(write_zipcode_set(work.path(), "disk", set));
        std::remove(work.file(name).c_str());
        ProgramResult r = run({"disk", "out.d64", "out.q64"});
        EXPECT_EQ(r.out, kTitle + kCreatingTemp + "\nERROR: " + name + " not found\n\n");
        EXPECT_EQ(r.status, 1);
        Files left = set_files();
        left.erase(left.begin() + (missing - 1));
        EXPECT_EQ(work_files(), left);
        EXPECT_TRUE(temp_empty());
    }
}

// A set file that is no plain file is refused before it is opened, so a
// FIFO cannot hang the run and a folder is not taken for an empty file.
TEST_F(KonvoCommandTest, SetFileThatIsNoPlainFileIsNamed)
{
    struct Case {
        const char* what;
        int (*make)(const char*);
    } cases[] = {
        {"a folder", [](const char* path) { return mkdir(path, 0700); }},
        {"a FIFO", [](const char* path) { return mkfifo(path, 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_zipcode_set(work.path(), "disk", fill_set()));
        std::remove(work.file("3!disk").c_str());
        ASSERT_EQ(c.make(work.file("3!disk").c_str()), 0);
        ProgramResult r = run({"disk", "out.d64", "out.q64"});
        EXPECT_EQ(r.out, kTitle + kCreatingTemp + "\nERROR: 3!disk is not a regular file\n\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(work_files(), set_files());
        EXPECT_TRUE(temp_empty());
        std::filesystem::remove(work.file("3!disk"));
    }
}

// 1!name must hold its two leading bytes and the disk ID.
TEST_F(KonvoCommandTest, FirstSetFileTooShortForTheIdIsAnUnexpectedEnd)
{
    ASSERT_TRUE(write_zipcode_set(work.path(), "disk", fill_set()));
    write_file(work.file("1!disk"), std::string("\x00\x04\x31", 3));
    ProgramResult r = run({"disk", "out.d64", "out.q64"});
    EXPECT_EQ(r.out, kTitle + kCreatingTemp + "\nERROR: Unexpected End Of File\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(work_files(), set_files());
    EXPECT_TRUE(temp_empty());
}

// An output that cannot be created is named; an output created before it
// is removed again. The same name twice is refused at the second, and a
// name that is a link to a file not yet there is not followed.
TEST_F(KonvoCommandTest, OutputThatCannotBeCreatedIsNamedAndNothingIsLeft)
{
    struct Case {
        std::string d64, q64, named;
    };
    ASSERT_TRUE(write_zipcode_set(work.path(), "disk", fill_set()));
    for (const Case& c : {Case{"nodir/out.d64", "out.q64", "nodir/out.d64"},
                          Case{"out.d64", "nodir/out.q64", "nodir/out.q64"},
                          Case{"out.img", "out.img", "out.img"}}) {
        SCOPED_TRACE(c.named);
        ProgramResult r = run({"disk", c.d64, c.q64});
        EXPECT_EQ(r.out, kTitle + kCreatingTemp + "\nERROR: unable to open outputfile " + c.named + "\n\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(work_files(), set_files());
        EXPECT_TRUE(temp_empty());
    }
}

// An output name is taken when anything stands under it, even a link that
// leads nowhere or a file that cannot be read: it is refused as existing,
// and the link is neither followed nor replaced.
TEST_F(KonvoCommandTest, OutputNameThatIsTakenByALinkIsRefused)
{
    ASSERT_TRUE(write_zipcode_set(work.path(), "disk", fill_set()));
    ASSERT_EQ(symlink("planted.bin", work.file("out.q64").c_str()), 0);
    ProgramResult r = run({"disk", "out.d64", "out.q64"});
    EXPECT_EQ(r.out, kTitle + "\nERROR: out.q64 already exists\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(work.file("planted.bin")));
    Files left = set_files();
    left.push_back("out.q64");  // the link itself, which is not the run's
    EXPECT_EQ(work_files(), left);
    EXPECT_TRUE(temp_empty());
}

// A full disk while the image is written: the message names the file and
// the reason, and neither output stays behind half written.
TEST_F(KonvoCommandTest, FailedImageWriteIsReportedAndNothingIsLeft)
{
    ASSERT_TRUE(write_zipcode_set(work.path(), "disk", fill_set()));
    ProgramResult r = with_file_size_limit(100000, [&] { return run({"disk", "out.d64", "out.q64"}); });
    std::string writing = "\nWriting out.d64 as D64-File\nWriting out.q64 as Q64-File\n\n";
    EXPECT_EQ(r.out, kTitle + kCreatingTemp + reading_message("disk") + writing +
                         "\nERROR: unable to write outputfile out.d64: File too large\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(work_files(), set_files());
    EXPECT_TRUE(temp_empty());
}

}  // namespace
