// The file prompt on the test console: the overwrite question of a backup,
// both error messages with the typed name and the cleared rows afterwards,
// and giving up with an empty name or at the end of input.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "image/c64diskfile.h"
#include "image/geometry.h"
#include "tests/support/run_program.h"
#include "tests/support/test_console.h"
#include "tests/vorlink/wait_script.h"
#include "vorlink/operations.h"

namespace {

const std::string kPrompt = "Enter PC filename : ";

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
        EXPECT_EQ(result, 0);
        EXPECT_NE(cf.fpd64, nullptr);
        cf.close(0);
        EXPECT_EQ(read_file(base + ".D64"), "");
        EXPECT_EQ(read_file(base + ".Q64").size(), 2u);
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

// A backup to a name with no file present creates both without a question.
TEST_F(FilePromptTest, BackupToNewNameCreatesBothFiles)
{
    const std::string base = dir.file("NEW");
    WaitScript keys({base + "\r"});
    c64diskfile cf(WRITE);
    EXPECT_EQ(setupfile(cf), 0);
    EXPECT_STREQ(cf.fnamed64, (base + ".D64").c_str());
    cf.close(0);
    EXPECT_TRUE(file_exists(base + ".D64"));
    EXPECT_EQ(read_file(base + ".Q64").size(), 2u);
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

// A pair that cannot be opened is reported with the typed name at its row;
// after a key the prompt comes again with rows 10 to 12 cleared.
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
    std::string message = c.message_prefix;
    if (c.mode == WRITE) message += shown + ".D64 or " + shown + ".Q64 for writing";
    else message += shown;
    // The message runs on past column 80 into the next row.
    const std::string on_screen = error.rows[c.message_row].substr(4) + error.rows[c.message_row + 1];
    EXPECT_EQ(on_screen.substr(0, message.size()), message) << test_console_dump();
    EXPECT_EQ(on_screen.find_first_not_of(' ', message.size()), std::string::npos);

    expect_prompt_area_fresh(keys.waits()[2]);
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
        OpenFailureCase{"WriteNoDirectory", WRITE, -1, "nodir/GAMES", 12, "Could not open file "}),
    [](const auto& info) { return std::string(info.param.label); });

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

}  // namespace
