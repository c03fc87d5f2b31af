// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct DirectoryEntry {
    std::string name;
    bool is_directory;
    long long size;
    time_t modified;
};

// Names are shown in the order a user looks for them: letters without
// regard to case, the exact bytes only to break a tie.
bool listed_before(const DirectoryEntry& a, const DirectoryEntry& b)
{
    int folded = strcasecmp(a.name.c_str(), b.name.c_str());
    return folded != 0 ? folded < 0 : a.name < b.name;
}

// A file name may hold any byte but '/' and NUL; control codes in it would
// act on the terminal instead of being shown, so they print as '?'.
std::string printable_name(const std::string& name)
{
    std::string shown = name;
    for (char& c : shown) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return shown;
}

bool read_entries(std::vector<DirectoryEntry>& entries)
{
    DIR* dir = opendir(".");
    if (dir == nullptr) return false;
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        struct stat st;
        // A link that leads nowhere is still listed, with its own details.
        if (stat(d->d_name, &st) != 0 && lstat(d->d_name, &st) != 0) continue;
        entries.push_back({d->d_name, S_ISDIR(st.st_mode), static_cast<long long>(st.st_size),
                           st.st_mtime});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), listed_before);
    return true;
}

std::string entry_line(const DirectoryEntry& e)
{
    char when[32] = "                 ";  // no date known: blank columns
    struct tm local;
    if (localtime_r(&e.modified, &local)) std::strftime(when, sizeof when, "%Y-%m-%d  %H:%M", &local);
    char line[96];
    if (e.is_directory) std::snprintf(line, sizeof line, "%s    %-14s ", when, "<DIR>");
    else std::snprintf(line, sizeof line, "%s    %14lld ", when, e.size);
    return line + printable_name(e.name);
}

}  // namespace

int shell_directory_lines(std::vector<std::string>& lines)
{
    std::vector<DirectoryEntry> entries;
    if (!read_entries(entries)) {
        lines.push_back(std::string("Cannot list the current directory: ") + std::strerror(errno));
        return -1;
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) {
        lines.push_back(" Directory of " + printable_name(cwd));
        lines.push_back("");
    }
    int files = 0;
    long long bytes = 0;
    for (const DirectoryEntry& e : entries) {
        lines.push_back(entry_line(e));
        if (!e.is_directory) {
            files++;
            bytes += e.size;
        }
    }
    char total[64];
    std::snprintf(total, sizeof total, "%10d file(s) %14lld bytes", files, bytes);
    lines.push_back(total);
    return 0;
}

int shell_list_directory()
{
    std::vector<std::string> lines;
    const int status = shell_directory_lines(lines);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return status;
}
