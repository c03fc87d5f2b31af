// SPDX-License-Identifier: GPL-3.0-or-later
// The manual pages: each renders with no warning from the page linter, has
// the sections a reader looks for, and names every long option that its
// program's --help names, so that the two cannot drift apart unseen.
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace {

std::vector<std::string> split_list(const std::string& list, char separator = ',')
{
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, separator);)
        if (!item.empty()) items.push_back(item);
    return items;
}

std::string man_source(const std::string& file)
{
    return std::string(KIT_SOURCE_DIR) + "/man/" + file;
}

// The page as a reader sees it, without the terminal's bold and underline.
std::string rendered(const std::string& file)
{
    const ProgramResult r = run_program({KIT_MANDOC, "-T", "ascii", "-O", "width=200", man_source(file)});
    std::string plain;
    for (size_t i = 0; i < r.out.size(); i++) {
        if (i + 1 < r.out.size() && r.out[i + 1] == '\b') {
            i++;
            continue;
        }
        plain += r.out[i];
    }
    return plain;
}

std::set<std::string> long_options(const std::string& text)
{
    std::set<std::string> options;
    const std::regex option("--[a-z][a-z0-9-]*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        options.insert(it->str());
    return options;
}

class ManPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_STRNE(KIT_MANDOC, "") << "the page linter mandoc is not installed (Debian package mandoc)";
    }
};

TEST_F(ManPages, RenderWithoutWarnings)
{
    const std::vector<std::string> pages = split_list(KIT_MAN_SOURCES);
    ASSERT_FALSE(pages.empty());
    for (const std::string& page : pages) {
        const ProgramResult r = run_program({KIT_MANDOC, "-T", "lint", "-W", "warning", man_source(page)});
        EXPECT_EQ(r.status, 0) << page;
        EXPECT_EQ(r.out + r.err, "") << page;
    }
}

// Every installed program has its page with the sections a reader expects;
// the transfer tool's page also covers the port and the cable variable.
TEST_F(ManPages, EachProgramHasAPageWithItsSections)
{
    for (const std::string& program : split_list(KIT_PROGRAMS)) {
        SCOPED_TRACE(program);
        const std::string text = rendered(program + ".1");
        for (const char* section : {"NAME\n", "SYNOPSIS\n", "DESCRIPTION\n", "EXIT STATUS\n", "EXAMPLES\n"})
            EXPECT_NE(text.find(std::string("\n") + section), std::string::npos) << section;
        EXPECT_NE(text.find("--help"), std::string::npos);
        EXPECT_NE(text.find("--version"), std::string::npos);
        if (program == "vorlink") {
            for (const char* words : {"\nTHE PARALLEL PORT\n", "\nENVIRONMENT\n", "VORLINK_CABLE", "/dev/parport",
                                      "vorlink64.prg", "\nFILES\n"})
                EXPECT_NE(text.find(words), std::string::npos) << words;
        }
    }
}

TEST_F(ManPages, NameEveryOptionOfTheProgramsHelp)
{
    // Never let the transfer tool reach a real port, should it not know --help.
    setenv("VORLINK_CABLE", "/nonexistent/cable", 1);
    for (const std::string& program : split_list(KIT_PROGRAMS)) {
        SCOPED_TRACE(program);
        const ProgramResult help = run_program({kit_program(program), "--help"});
        const std::set<std::string> page = long_options(rendered(program + ".1"));
        for (const std::string& option : long_options(help.out + help.err))
            EXPECT_TRUE(page.count(option)) << option << " is in --help but not in the page";
    }
}

}  // namespace
