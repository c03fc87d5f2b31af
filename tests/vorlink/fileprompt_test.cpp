// SPDX-License-Identifier: GPL-3.0-or-later
// The file prompt on the test console: the overwrite question of a backup,
// both error messages with the typed name and the cleared rows afterwards,
// and giving up with an empty name or at the end of input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "image/c64diskfile.h"
#include "image/geometry.h"
#include "platform/file_checks.h"
#include "tests/support/run_program.h"
#include "tests/support/test_console.h"
#include "tests/vorlink/wait_script.h"
#include "vorlink/operations.h"

namespace {

const std::string kPrompt = "Enter PC filename : ";
const std::string kKeyHint = "Press a key to enter a name again";

class FilePromptTest : public ::testing::Test {
protected:
    void SetUp() override { test_console_reset(); }
    void TearDown() override { test_console_reset(); }
    TempDir dir;
};

// Rows 10 to 12 from column 5 as the prompt leaves them between attempts:
// only the prompt itself on row 10.
void expect_prompt_area_fresh(const ScreenSnapshot& s)
{
    EXPECT_EQ(s.rest(5, 10), "Enter PC filename :");
    EXPECT_EQ(s.rest(5, 11), "");
    EXPECT_EQ(s.rest(5, 12), "");
}

struct GiveUpCase {
    const char* label;
    accesstype mode;
    bool end_of_input;
};
std::ostream& operator<<(std::ostream& os, const GiveUpCase& c) { return os << c.label; }


class FilePromptGiveUp : public FilePromptTest, public ::testing::WithParamInterface<GiveUpCase> {};

// Enter alone (or the end of input) at the first prompt gives up at once:
// result 1, nothing open, no file made, the prompt area cleared and the
// cursor hidden.
TEST_P(FilePromptGiveUp, ReturnsOneAndCreatesNothing)
{
    const GiveUpCase& c = GetParam();
    WaitScript keys({c.end_of_input ? kEndOfInputStep : std::string("\r")});
    c64diskfile cf(c.mode);
    EXPECT_EQ(setupfile(cf), 1);
    EXPECT_EQ(cf.fpd64, nullptr);
    EXPECT_EQ(cf.fpq64, nullptr);
    ASSERT_EQ(keys.waits().size(), 1u);
    EXPECT_EQ(keys.waits()[0].text(5, 10, 21), kPrompt + " ");
    EXPECT_TRUE(keys.waits()[0].cursor_visible);
    EXPECT_EQ(take_screen_snapshot().rest(5, 10), "");
    EXPECT_FALSE(test_console_cursor_visible());
    EXPECT_EQ(run_program({"/bin/ls", "-A", dir.path()}).out, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, FilePromptGiveUp,
                         ::testing::Values(GiveUpCase{"BackupEnter", WRITE, false},
                                           GiveUpCase{"BackupEndOfInput", WRITE, true},
                                           GiveUpCase{"ReadEnter", READ, false},
                                           GiveUpCase{"ReadEndOfInput", READ, true}),
                         [](const auto& info) { return std::string(info.param.label); });

struct OverwriteCase {
    const char* label;
    bool d64_present;
    bool q64_present;
    const char* answer;  // keys typed at the question
    bool replaced;
};
std::ostream& operator<<(std::ostream& os, const OverwriteCase& c) { return os << c.label; }


class FilePromptOverwrite : public FilePromptTest, public ::testing::WithParamInterface<OverwriteCase> {};

// A backup to a name of which either file is present asks before replacing
// it; keys other than y and n are echoed and ignored, and "n" (any case)
// leaves the files alone and asks for a name again.
TEST_P(FilePromptOverwrite, AsksBeforeReplacing)
{
    const OverwriteCase& c = GetParam();
    const std::string base = dir.file("GAMES");
    if (c.d64_present) write_file(base + ".D64", "old image");
    if (c.q64_present) write_file(base + ".Q64", "old companion");
    // The name; then the answer at the question; after "n" the prompt comes
    // again and Enter gives up.
    WaitScript keys({base + "\r", c.answer, "\r"});
    c64diskfile cf(WRITE);
    const int result = setupfile(cf);

    ASSERT_GE(keys.waits().size(), 2u);
    const ScreenSnapshot& question = keys.waits()[1];
    EXPECT_EQ(question.rest(5, 10), kPrompt + base);
    EXPECT_EQ(question.text(5, 11, 34), "Filename exists. Overwrite y/n ?  ");
    if (c.replaced) {
        // The pair opens; what it replaces stays until a whole disk is in.
        EXPECT_EQ(result, 0);
        EXPECT_NE(cf.fpd64, nullptr);
        cf.close(0);
        EXPECT_EQ(file_exists(base + ".D64"), c.d64_present);
        EXPECT_EQ(file_exists(base + ".Q64"), c.q64_present);
    } else {
        EXPECT_EQ(result, 1);
        ASSERT_EQ(keys.waits().size(), 3u);
        expect_prompt_area_fresh(keys.waits()[2]);
        EXPECT_EQ(file_exists(base + ".D64"), c.d64_present);
        EXPECT_EQ(file_exists(base + ".Q64"), c.q64_present);
        if (c.q64_present) {
            EXPECT_EQ(read_file(base + ".Q64"), "old companion");
        }
        if (c.d64_present) {
            EXPECT_EQ(read_file(base + ".D64"), "old image");
        }
    }
    EXPECT_EQ(take_screen_snapshot().rest(5, 11), "");
}

INSTANTIATE_TEST_SUITE_P(Files, FilePromptOverwrite,
                         ::testing::Values(OverwriteCase{"CompanionOnlyNo", false, true, "xN", false},
                                           OverwriteCase{"ImageOnlyYes", true, false, "Y", true},
                                           OverwriteCase{"BothNo", true, true, "n", false},
                                           OverwriteCase{"BothYes", true, true, "qy", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A backup to a name with no file present opens the pair without a
// question, under temporary names until the disk is in.
TEST_F(FilePromptTest, BackupToNewNameOpensWithoutQuestion)
{
    const std::string base = dir.file("NEW");
    WaitScript keys({base + "\r"});
    c64diskfile cf(WRITE);
    EXPECT_EQ(setupfile(cf), 0);
    EXPECT_STREQ(cf.fnamed64, (base + ".D64").c_str());
    EXPECT_TRUE(file_exists(cf.tmpd64));
    EXPECT_TRUE(file_exists(cf.tmpq64));
    EXPECT_FALSE(file_exists(base + ".D64"));
    cf.close(0);
    EXPECT_EQ(run_program({"/bin/ls", "-A", dir.path()}).out, "");
    EXPECT_EQ(keys.waits().size(), 1u);
}

struct OpenFailureCase {
    const char* label;
    accesstype mode;
    int d64_size;            // -1: no D64 file
    std::string typed;       // relative to the temporary directory
    int message_row;
    std::string message_prefix;
};
std::ostream& operator<<(std::ostream& os, const OpenFailureCase& c) { return os << c.label; }


class FilePromptOpenFailure : public FilePromptTest, public ::testing::WithParamInterface<OpenFailureCase> {};

// `shown` is `full`, or "..." and the end of `full`.
bool shortened_from(const std::string& shown, const std::string& full)
{
    if (shown == full) return true;
    return shown.size() > 3 && shown.compare(0, 3, "...") == 0 && full.size() >= shown.size() - 3 &&
           full.compare(full.size() - (shown.size() - 3), std::string::npos, shown, 3) == 0;
}

// A pair that cannot be opened is reported with the typed name at its row,
// the message ending by column 80 and keeping the end of the path; a long
// typed name shows its end within row 10. After a key the prompt comes
// again with rows 10 to 12 cleared.
TEST_P(FilePromptOpenFailure, ReportsWithTypedNameAndAsksAgain)
{
    const OpenFailureCase& c = GetParam();
    const std::string typed = dir.path() + "/" + c.typed;
    // Of a line longer than 79 characters only the first 79 are kept.
    const std::string shown = typed.substr(0, 79);
    if (c.d64_size >= 0) write_file(shown + ".D64", std::string(size_t(c.d64_size), '\0'));
    WaitScript keys({typed + "\r", " ", "\r"});
    c64diskfile cf(c.mode);
    EXPECT_EQ(setupfile(cf), 1);
    ASSERT_EQ(keys.waits().size(), 3u);

    const ScreenSnapshot& error = keys.waits()[1];
    const std::string name_end = shown.size() > 55 ? shown.substr(shown.size() - 55) : shown;
    EXPECT_EQ(error.rest(5, 10), kPrompt + name_end);
    const std::string message = error.rest(5, c.message_row);
    ASSERT_EQ(message.compare(0, c.message_prefix.size(), c.message_prefix), 0) << message;
    std::string paths = message.substr(c.message_prefix.size());
    if (c.mode == WRITE) {
        const std::string ending = " for writing";
        ASSERT_GT(paths.size(), ending.size());
        EXPECT_EQ(paths.substr(paths.size() - ending.size()), ending) << message;
        paths.resize(paths.size() - ending.size());
        const size_t or_at = paths.find(".D64 or ");
        ASSERT_NE(or_at, std::string::npos) << message;
        EXPECT_TRUE(shortened_from(paths.substr(0, or_at + 4), shown + ".D64")) << message;
        EXPECT_TRUE(shortened_from(paths.substr(or_at + 8), shown + ".Q64")) << message;
    } else {
        EXPECT_TRUE(shortened_from(paths, shown)) << message;
    }
    EXPECT_EQ(error.rest(5, c.message_row + 1), "") << "nothing runs on into the next row";
    // The message waits for a key, and says so: a name typed at once would
    // lose its first letter.
    EXPECT_EQ(error.status(), kKeyHint);

    expect_prompt_area_fresh(keys.waits()[2]);
    EXPECT_EQ(keys.waits()[2].status(), "");
}

const std::string kLongName(100, 'a');

INSTANTIATE_TEST_SUITE_P(
    Messages, FilePromptOpenFailure,
    ::testing::Values(
        OpenFailureCase{"ReadShortImage", READ, int(kD64Size) - 1, "SHORT", 11,
                        "Could not open file or illegal format in "},
        OpenFailureCase{"ReadLongImage", READ, int(kD64Size) + 1, "LONG", 11,
                        "Could not open file or illegal format in "},
        OpenFailureCase{"ReadMissing", READ, -1, "NONE", 11, "Could not open file or illegal format in "},
        OpenFailureCase{"ReadNameCutAt79", READ, -1, "x/" + kLongName, 11,
                        "Could not open file or illegal format in "},
        OpenFailureCase{"WriteNoDirectory", WRITE, -1, "nodir/GAMES", 12, "Could not open file "},
        OpenFailureCase{"WriteLongName", WRITE, -1, "nodir/" + kLongName, 12, "Could not open file "}),
    [](const auto& info) { return std::string(info.param.label); });

// A backup name that is a folder, or ends in one, would write ".D64" into
// that folder: it is refused with the name, and the prompt comes again.
TEST_F(FilePromptTest, BackupRefusesNamesEndingInAFolder)
{
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    for (const std::string& typed :
         {dir.path() + "/", dir.file("sub") + "/", dir.file("new/"), dir.path() + "/.", dir.file("sub") + "/..",
          dir.file("sub") + "/.d64"}) {
        SCOPED_TRACE(typed);
        test_console_reset();
        WaitScript keys({typed + "\r", " ", "\r"});
        c64diskfile cf(WRITE);
        EXPECT_EQ(setupfile(cf), 1);
        EXPECT_EQ(cf.fpd64, nullptr);
        ASSERT_EQ(keys.waits().size(), 3u);
        const std::string message = keys.waits()[1].rest(5, 11);
        EXPECT_EQ(message.rfind("Not a file name, it ends in a folder: ", 0), 0u) << message;
        EXPECT_EQ(keys.waits()[1].status(), kKeyHint);
        expect_prompt_area_fresh(keys.waits()[2]);
        EXPECT_EQ(run_program({"/bin/ls", "-A", dir.path(), dir.file("sub")}).out,
                  dir.path() + ":\nsub\n\n" + dir.file("sub") + ":\n");
    }
}

// A restore or a directory may read an image that has no companion file.
TEST_F(FilePromptTest, ReadOpensImageWithoutCompanion)
{
    const std::string base = dir.file("PLAIN");
    write_file(base + ".D64", std::string(size_t(kD64Size), '\0'));
    WaitScript keys({base + "\r"});
    c64diskfile cf(READ);
    EXPECT_EQ(setupfile(cf), 0);
    EXPECT_NE(cf.fpd64, nullptr);
    EXPECT_EQ(cf.fpq64, nullptr);
    expect_prompt_area_fresh(keys.waits()[0]);
    EXPECT_EQ(take_screen_snapshot().rest(5, 10), "");
}

// Keys arrive as screen codes (0x81 is the ü key), file names are UTF-8:
// a typed "Müll" finds and names the file "Müll.D64" that the shell shows,
// and the messages show that name with its own letters.
TEST_F(FilePromptTest, NamesWithLettersBeyondAsciiAreUtf8Files)
{
    const std::string typed = dir.file("M\x81ll");
    const std::string path = dir.file("M\xC3\xBCll");
    write_file(path + ".D64", std::string(size_t(kD64Size), '\0'));

    WaitScript read_keys({typed + "\r"});
    c64diskfile reader(READ);
    EXPECT_EQ(setupfile(reader), 0);
    EXPECT_EQ(std::string(reader.fnamed64), path + ".D64");
    reader.close(0);

    WaitScript write_keys({typed + "\r", "n", "\r"});
    c64diskfile writer(WRITE);
    EXPECT_EQ(setupfile(writer), 1);
    ASSERT_EQ(write_keys.waits().size(), 3u);
    const std::string present = write_keys.waits()[1].rest(5, 12);
    const std::string ending = "/M\x81ll.D64";
    ASSERT_GE(present.size(), ending.size()) << present;
    EXPECT_EQ(present.substr(present.size() - ending.size()), ending) << present;
    EXPECT_EQ(run_program({"/bin/ls", "-A", dir.path()}).out, "M\xC3\xBCll.D64\n");
}

struct CaseMatchCase {
    const char* label;
    accesstype mode;
    std::vector<std::string> present;  // files in the directory
    std::string typed;
    std::string d64, q64;              // the paths the pair gets
    bool asked;                        // the overwrite question came
};
std::ostream& operator<<(std::ostream& os, const CaseMatchCase& c) { return os << c.label; }

class FilePromptCaseMatch : public FilePromptTest, public ::testing::WithParamInterface<CaseMatchCase> {};

// An existing pair is found whatever the case of its name and extensions,
// and is the pair meant from then on; a typed image extension is dropped;
// a new pair takes the name as typed.
TEST_P(FilePromptCaseMatch, FindsThePairMeant)
{
    const CaseMatchCase& c = GetParam();
    const std::string image(size_t(kD64Size), '\0');
    for (const std::string& name : c.present) write_file(dir.file(name), image);
    std::vector<std::string> steps = {dir.file(c.typed) + "\r"};
    if (c.asked) steps.push_back("y");
    WaitScript keys(steps);
    c64diskfile cf(c.mode);
    EXPECT_EQ(setupfile(cf), 0);
    EXPECT_EQ(std::string(cf.fnamed64), dir.file(c.d64));
    EXPECT_EQ(std::string(cf.fnameq64), dir.file(c.q64));
    ASSERT_EQ(keys.waits().size(), steps.size());
    if (c.asked) {
        // The question names the file it is about, as it is named.
        EXPECT_EQ(keys.waits()[1].rest(5, 11), "Filename exists. Overwrite y/n ?");
        EXPECT_EQ(keys.waits()[1].rest(5, 12), "Present: " + dir.file(c.present.at(0)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, FilePromptCaseMatch,
    ::testing::Values(
        CaseMatchCase{"LowerCaseImage", READ, {"sample.d64"}, "SAMPLE", "sample.d64", "sample.q64", false},
        CaseMatchCase{"TypedExtension", READ, {"SAMPLE.D64"}, "SAMPLE.D64", "SAMPLE.D64", "SAMPLE.Q64", false},
        CaseMatchCase{"EachFileItsOwnCase", READ, {"Sample.D64", "sample.q64"}, "SAMPLE.q64", "Sample.D64",
                      "sample.q64", false},
        CaseMatchCase{"ExactNameWins", READ, {"sample.d64", "SAMPLE.D64"}, "sample", "sample.d64", "sample.q64",
                      false},
        CaseMatchCase{"BackupOverLowerCasePair", WRITE, {"sample.d64"}, "SAMPLE", "sample.d64", "sample.q64", true},
        CaseMatchCase{"BackupOverCompanionOnly", WRITE, {"Game.Q64"}, "game", "Game.D64", "Game.Q64", true},
        CaseMatchCase{"NewPairAsTyped", WRITE, {}, "newDisk.d64", "newDisk.D64", "newDisk.Q64", false}),
    [](const auto& info) { return std::string(info.param.label); });

// Several files that match apart from case: the prompt names them and asks
// again rather than pick one.
TEST_F(FilePromptTest, SeveralMatchesAreNamedAndAskedAgain)
{
    const std::string image(size_t(kD64Size), '\0');
    write_file(dir.file("SAMPLE.D64"), image);
    write_file(dir.file("sample.d64"), image);
    WaitScript keys({dir.file("Sample") + "\r", " ", dir.file("sample") + "\r"});
    c64diskfile cf(READ);
    EXPECT_EQ(setupfile(cf), 0);
    EXPECT_EQ(std::string(cf.fnamed64), dir.file("sample.d64"));
    ASSERT_EQ(keys.waits().size(), 3u);
    const ScreenSnapshot& s = keys.waits()[1];
    const std::string question = s.rest(5, 11);
    EXPECT_EQ(question.rfind("Several files match ", 0), 0u) << question;
    EXPECT_NE(question.find("/Sample apart from case:"), std::string::npos) << question;
    const std::string names = s.rest(5, 12);
    EXPECT_TRUE(names == "SAMPLE.D64, sample.d64" || names == "sample.d64, SAMPLE.D64") << names;
    EXPECT_EQ(s.status(), kKeyHint);
    expect_prompt_area_fresh(keys.waits()[2]);
    EXPECT_EQ(keys.waits()[2].status(), "");
}

struct OddFileCase {
    const char* label;
    accesstype mode;
    const char* odd;    // ".D64" or ".Q64": which name holds the odd file
    const char* kind;   // "fifo", "unreadable" (mode 0200) or "dangling-link"
    std::vector<std::string> steps;  // after the typed name
    int result;
    std::string seen;   // how rows 11 and 12 begin at the first wait after the name
};
std::ostream& operator<<(std::ostream& os, const OddFileCase& c) { return os << c.label; }

class FilePromptOddFile : public FilePromptTest, public ::testing::WithParamInterface<OddFileCase> {};

// A file that cannot be read is present all the same: a backup asks before
// replacing it. A FIFO never blocks the prompt: reading it is the message
// of a wrong file, writing over it is refused.
TEST_P(FilePromptOddFile, IsPresentAndNeverBlocks)
{
    const OddFileCase& c = GetParam();
    const std::string base = dir.file("ODD");
    const std::string odd = base + c.odd;
    const std::string kind = c.kind;
    if (kind == "fifo") {
        ASSERT_EQ(mkfifo(odd.c_str(), 0644), 0);
    } else if (kind == "unreadable") {
        write_file(odd, "old");
        ASSERT_EQ(chmod(odd.c_str(), 0200), 0);
    } else {
        ASSERT_EQ(symlink(dir.file("gone").c_str(), odd.c_str()), 0);
    }
    std::vector<std::string> steps = {base + "\r"};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    WaitScript keys(steps);
    c64diskfile cf(c.mode);
    EXPECT_EQ(setupfile(cf), c.result);
    ASSERT_GE(keys.waits().size(), 2u);
    const ScreenSnapshot& s = keys.waits()[1];
    const std::string seen = s.rest(5, 11) + s.rest(5, 12);
    EXPECT_EQ(seen.rfind(c.seen, 0), 0u) << seen;
    if (c.mode == WRITE && kind == "fifo") {
        ASSERT_GE(keys.waits().size(), 3u);
        EXPECT_EQ(keys.waits()[2].rest(5, 12).rfind("Could not open file ", 0), 0u);
    }
    cf.close(255);
    EXPECT_TRUE(name_taken(odd.c_str()));
    EXPECT_FALSE(file_exists(dir.file("gone")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FilePromptOddFile,
    ::testing::Values(
        OddFileCase{"UnreadableImageAsksFirst", WRITE, ".D64", "unreadable", {"n", "\r"}, 1,
                    "Filename exists. Overwrite y/n ?"},
        OddFileCase{"DanglingLinkAsksFirst", WRITE, ".D64", "dangling-link", {"n", "\r"}, 1,
                    "Filename exists. Overwrite y/n ?"},
        OddFileCase{"FifoImageForReading", READ, ".D64", "fifo", {" ", "\r"}, 1,
                    "Could not open file or illegal format in "},
        OddFileCase{"FifoCompanionForWriting", WRITE, ".Q64", "fifo", {"y", " ", "\r"}, 1,
                    "Filename exists. Overwrite y/n ?"}),
    [](const auto& info) { return std::string(info.param.label); });

// The overwrite question counts an extended key as no letter (scan code 78
// is the code of 'N'), and the end of input as "n": the files stay.
TEST_F(FilePromptTest, OverwriteQuestionIgnoresExtendedKeysAndTakesEndOfInputAsNo)
{
    const std::string base = dir.file("KEEP");
    write_file(base + ".D64", "old image");
    WaitScript keys({base + "\r", extended_key(78) + extended_key(89), kEndOfInputStep, kEndOfInputStep});
    c64diskfile cf(WRITE);
    EXPECT_EQ(setupfile(cf), 1);
    ASSERT_EQ(keys.waits().size(), 4u);
    EXPECT_EQ(keys.waits()[2].rest(5, 11), "Filename exists. Overwrite y/n ?");
    expect_prompt_area_fresh(keys.waits()[3]);
    EXPECT_EQ(read_file(base + ".D64"), "old image");
}

}  // namespace
