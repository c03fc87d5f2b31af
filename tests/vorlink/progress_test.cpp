// SPDX-License-Identifier: GPL-3.0-or-later
// What the status line says while the cable is busy: a backup's and a
// restore's track, time so far and time left, and that the drive's
// directory is being read.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/far_end_thread.h"
#include "tests/support/run_program.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"
#include "tests/vorlink/ops_support.h"
#include "tests/vorlink/wait_script.h"
#include "vorlink/operations.h"
#include "vorlink/progress.h"

namespace {

TEST(ProgressText, TrackTimeAndEstimate)
{
    const struct {
        int track;
        long long elapsed_ms, left_ms;
        const char* text;
    } cases[] = {
        {1, 0, -1, "Track 1/35 0:00"},
        {2, 1999, 61001, "Track 2/35 0:01, about 1:02 left"},
        {35, 3600000 + 59000, 1, "Track 35/35 60:59, about 0:01 left"},
    };
    for (const auto& c : cases) {
        char text[45];
        progress_text(text, sizeof text, c.track, c.elapsed_ms, c.left_ms);
        EXPECT_STREQ(text, c.text);
    }
}

// The pace counts from the end of the first track: a first track that took
// long (the restore's format) does not make the estimate.
TEST(ProgressEstimate, FromThePaceAfterTheFirstTrack)
{
    TransferProgress p;
    p.start_ms = 0;
    p.sectors = 21;
    EXPECT_EQ(progress_left_ms(p, 100000), -1) << "no pace before a track is through";
    p.pace_from_ms = 97000;
    p.pace_from_sectors = 21;
    EXPECT_EQ(progress_left_ms(p, 98000), -1) << "no sector since";
    p.sectors = 21 + 21;
    EXPECT_EQ(progress_left_ms(p, 97000 + 2100), (kTotalSectors - 42) * 100LL);
}

class TransferStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_cable_reset();
        test_console_reset();
        // Every status line the screen showed, once each time it changed.
        test_console_set_present_hook([this] {
            const std::string status = test_console_text(1, 25, 44);
            if (seen.empty() || seen.back() != status) seen.push_back(status);
        });
    }
    void TearDown() override { test_console_reset(); }

    int run(int (*operation)(Joyconnection))
    {
        Joyconnection j(kTestPortBase);
        j.init();
        return operation(j);
    }

    // The tracks that the progress lines named, in order, each once; fails
    // on a progress line of another shape.
    std::vector<int> tracks_shown() const
    {
        static const std::regex progress(R"(Track (\d+)/35 \d+:\d\d(, about \d+:\d\d left)? *)");
        std::vector<int> tracks;
        for (const std::string& line : seen) {
            if (line.rfind("Track", 0) != 0) continue;
            std::smatch m;
            EXPECT_TRUE(std::regex_match(line, m, progress)) << line;
            if (m.empty()) continue;
            const int track = std::stoi(m[1]);
            if (tracks.empty() || tracks.back() != track) tracks.push_back(track);
        }
        return tracks;
    }

    static std::vector<int> all_tracks()
    {
        std::vector<int> tracks;
        for (int t = kFirstTrack; t <= kLastTrack; t++) tracks.push_back(t);
        return tracks;
    }

    TempDir dir;
    std::vector<std::string> seen;
};

TEST_F(TransferStatus, BackupShowsEachTrackWithItsTime)
{
    auto far = std::make_unique<FarEndThread>(patterned_disk());
    WaitScript keys({dir.file("DISK") + "\r", " "});
    EXPECT_EQ(run(getdisk), 0);
    far.reset();
    EXPECT_EQ(tracks_shown(), all_tracks());
    EXPECT_EQ(seen.at(seen.size() - 2).rfind("Track 35/35", 0), 0u) << "the summary follows the last track";
}

TEST_F(TransferStatus, RestoreShowsEachTrackWithItsTime)
{
    write_file(dir.file("IMAGE.D64"), as_string(patterned_disk()));
    auto far = std::make_unique<FarEndThread>(patterned_disk());
    WaitScript keys({dir.file("IMAGE") + "\r", " ", " "});
    EXPECT_EQ(run(putdisk), 0);
    far.reset();
    EXPECT_EQ(tracks_shown(), all_tracks());
}

// The listing of the drive's directory waits on the C64 from the start: the
// status line says so until the listing stands.
TEST_F(TransferStatus, DriveDirectorySaysItIsReading)
{
    auto far = std::make_unique<FarEndThread>(patterned_disk());
    WaitScript keys({" "});
    {
        Joyconnection j(kTestPortBase);
        j.init();
        showc64dir(j);
    }
    far.reset();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Reading the directory of the C64's disk     "), seen.end());
    EXPECT_EQ(keys.waits().at(0).status(), "End of listing: press a key");
}

}  // namespace
