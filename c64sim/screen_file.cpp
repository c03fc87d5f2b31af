// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/screen_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

bool screen_watch_due(ScreenWatch& watch, const std::string& text, uint64_t now)
{
    if (text != watch.seen) {
        watch.seen = text;
        watch.changed_at = now;
        return false;
    }
    return text != watch.written && now - watch.changed_at >= watch.still_cycles;
}

void screen_watch_written(ScreenWatch& watch, const std::string& text) { watch.written = text; }

bool screen_file_write(const std::string& path, const std::string& text)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = fchmod(fd, 0644) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}
