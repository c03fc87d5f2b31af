// SPDX-License-Identifier: GPL-3.0-or-later
// The text screen kept in a file for a person or a test to look at: written
// whenever the screen has changed and then stood still for a while, so that
// a reader never sees it in the middle of a scroll, and replaced in one step
// (written beside the file, then renamed over it).
#pragma once

#include <cstdint>
#include <string>

struct ScreenWatch {
    uint64_t still_cycles = 0;  // how long the screen must stand still
    std::string seen;           // the screen at the last look
    uint64_t changed_at = 0;    // when it last changed
    std::string written;        // what the file holds
};

// Looks at the screen `text` at cycle `now`; true when it is due to be
// written (it differs from the file and has stood still long enough). The
// caller writes it and then calls screen_watch_written.
bool screen_watch_due(ScreenWatch& watch, const std::string& text, uint64_t now);
void screen_watch_written(ScreenWatch& watch, const std::string& text);
// Replaces `path` with `text` in one step. False when it cannot (nothing
// left behind then).
bool screen_file_write(const std::string& path, const std::string& text);
