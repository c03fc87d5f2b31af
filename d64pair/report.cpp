// SPDX-License-Identifier: GPL-3.0-or-later
#include "d64pair/report.h"

#include <cstdio>

bool report_error(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "d64pair: %s: %s\n", path.c_str(), reason.c_str());
    return false;
}

int report_failure(const std::string& path, const std::string& reason)
{
    report_error(path, reason);
    return 1;
}

void report_warning(const std::string& path, const std::string& text)
{
    std::fprintf(stderr, "d64pair: warning: %s: %s\n", path.c_str(), text.c_str());
}

void report_note(const std::string& path, const std::string& text)
{
    std::fprintf(stderr, "d64pair: %s: %s\n", path.c_str(), text.c_str());
}
