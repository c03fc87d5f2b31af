// SPDX-License-Identifier: GPL-3.0-or-later
// The screen file: written only once the screen has stood still, never twice
// for the same screen, and replaced in one step.
#include <gtest/gtest.h>

#include <dirent.h>

#include "c64sim/screen_file.h"
#include "tests/support/run_program.h"

namespace {

TEST(ScreenFileTest, TheScreenIsDueOnceItHasStoodStill)
{
    ScreenWatch w;
    w.still_cycles = 100;
    struct Step {
        const char* text;
        uint64_t now;
        bool due;
    } steps[] = {
        {"A", 0, false},     // first seen: a change
        {"A", 99, false},    // not still long enough
        {"A", 100, true},
        {"B", 150, false},   // scrolling on
        {"C", 200, false},
        {"C", 299, false},
        {"B", 300, false},   // back to an earlier screen: still a change
        {"B", 400, true},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(screen_watch_due(w, s.text, s.now), s.due) << s.text << " at " << s.now;
        if (s.due) screen_watch_written(w, s.text);
    }
    EXPECT_FALSE(screen_watch_due(w, "B", 10000)) << "the file already holds it";
}

TEST(ScreenFileTest, TheFileIsReplacedAndNothingIsLeftBeside)
{
    TempDir dir;
    const std::string path = dir.file("screen.txt");
    write_file(path, "old");
    ASSERT_TRUE(screen_file_write(path, "READY.\n"));
    EXPECT_EQ(read_file(path), "READY.\n");
    int entries = 0;
    DIR* d = opendir(dir.path().c_str());
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') entries++;
    closedir(d);
    EXPECT_EQ(entries, 1);
    EXPECT_FALSE(screen_file_write(dir.file("no/such/folder/screen.txt"), "x"));
}

}  // namespace
