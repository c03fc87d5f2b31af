// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/vorlink/wait_script.h"

#include "platform/console.h"
#include "tests/support/test_console.h"

const std::string kEndOfInputStep = std::string("\0EOF", 4);
const char kExtendedMark[] = {'\0', 'X'};

std::string extended_key(int scan_code)
{
    return std::string(kExtendedMark, 2) + char(scan_code);
}

namespace {

void feed_step(const std::string& step)
{
    if (step == kEndOfInputStep) {
        test_console_feed_end_of_input();
        return;
    }
    for (size_t i = 0; i < step.size(); i++) {
        if (step.compare(i, 2, kExtendedMark, 2) == 0 && i + 2 < step.size()) {
            test_console_feed_extended((unsigned char)step[i + 2]);
            i += 2;
        } else {
            test_console_feed_keys(step.substr(i, 1));
        }
    }
}

}  // namespace

std::string ScreenSnapshot::rest(int col, int row) const
{
    std::string s = rows[row].substr(col - 1);
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

std::string ScreenSnapshot::status() const
{
    std::string s = rows[kConsoleRows].substr(0, 44);
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

ScreenSnapshot take_screen_snapshot()
{
    ScreenSnapshot s;
    s.rows.resize(kConsoleRows + 1);
    s.high.assign(kConsoleRows + 1, std::vector<bool>(kConsoleColumns + 1, false));
    for (int row = 1; row <= kConsoleRows; row++) {
        s.rows[row] = test_console_row(row);
        for (int col = 1; col <= kConsoleColumns; col++) s.high[row][col] = test_console_high(col, row);
    }
    s.cursor_visible = test_console_cursor_visible();
    return s;
}

WaitScript::WaitScript(std::vector<std::string> steps) : steps_(std::move(steps))
{
    test_console_set_empty_read_hook([this] {
        snapshots_.push_back(take_screen_snapshot());
        const size_t n = snapshots_.size() - 1;
        if (n >= steps_.size()) return false;
        feed_step(steps_[n]);
        return true;
    });
}

WaitScript::~WaitScript()
{
    test_console_set_empty_read_hook(nullptr);
}
