// SPDX-License-Identifier: GPL-3.0-or-later
// d64pair's messages on standard error: each names the file it is about.
#pragma once

#include <string>

// "d64pair: PATH: reason"; false, for the callers' failure paths.
bool report_error(const std::string& path, const std::string& reason);
// The same, returning the exit status 1.
int report_failure(const std::string& path, const std::string& reason);
// "d64pair: warning: PATH: text".
void report_warning(const std::string& path, const std::string& text);
// "d64pair: PATH: text", for the counts of a finished run.
void report_note(const std::string& path, const std::string& text);
