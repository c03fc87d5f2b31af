// SPDX-License-Identifier: GPL-3.0-or-later
// Keys handed to the program at the moments it waits for one, with a
// snapshot of the screen taken at each such moment. Keys fed up front would
// be swallowed by the polls between tracks; these arrive only when a read
// blocks on an empty script, so the screen can be checked at every wait.
#pragma once

#include <string>
#include <vector>

struct ScreenSnapshot {
    std::vector<std::string> rows;        // rows[1..25], 80 codes each
    std::vector<std::vector<bool>> high;  // high[row][col], both from 1
    bool cursor_visible = false;

    std::string text(int col, int row, int length) const { return rows[row].substr(col - 1, length); }
    // The row from `col` to its end, trailing blanks dropped.
    std::string rest(int col, int row) const;
    // The status line: row 25, columns 1 to 44, trailing blanks dropped.
    std::string status() const;
};

ScreenSnapshot take_screen_snapshot();

class WaitScript {
public:
    // Step n is fed at the program's n-th wait on an empty script; a wait
    // beyond the last step fails the test as a dry script.
    explicit WaitScript(std::vector<std::string> steps);
    ~WaitScript();
    WaitScript(const WaitScript&) = delete;
    WaitScript& operator=(const WaitScript&) = delete;

    // The screen at each wait so far, in order.
    const std::vector<ScreenSnapshot>& waits() const { return snapshots_; }

private:
    std::vector<std::string> steps_;
    std::vector<ScreenSnapshot> snapshots_;
};

// An "end of input" step: at this wait the console reports the input ended.
extern const std::string kEndOfInputStep;
// A part of a step that stands for one extended key (0, then `scan_code`);
// it may sit between the plain keys of a step.
std::string extended_key(int scan_code);
constexpr int kPageUp = 73;    // the scan code of 'I'
constexpr int kPageDown = 81;  // of 'Q'
constexpr int kInsert = 82;    // of 'R'
