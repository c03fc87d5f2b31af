// SPDX-License-Identifier: GPL-3.0-or-later
#include "vorlink/pair_names.h"

#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/file_checks.h"

namespace {

constexpr int kExtensionLength = 4;  // ".D64"
constexpr int kPathSize = sizeof(c64diskfile::fnamed64);

bool has_image_extension(const char* name, int length)
{
    if (length < kExtensionLength) return false;
    const char* ending = name + length - kExtensionLength;
    return strcasecmp(ending, ".d64") == 0 || strcasecmp(ending, ".q64") == 0;
}

// The file of one extension: the path to use, and how many names in the
// folder match it apart from case.
struct Match {
    char path[kPathSize];
    int count = 0;
    char names[256] = "";  // every matching name, comma-separated
};

void add_match(Match& m, const char* folder, const char* name)
{
    // A match is as long as the wanted name, so it fits beside its folder.
    if (m.count == 0 && std::snprintf(m.path, sizeof m.path, "%s%s", folder, name) >= kPathSize) return;
    m.count++;
    const size_t used = std::strlen(m.names);
    std::snprintf(m.names + used, sizeof m.names - used, "%s%s", used ? ", " : "", name);
}

// Looks for `wanted` (folder + name + extension) in its folder. A name
// typed exactly wins, with its extension in any case; failing that, any
// name that matches apart from case.
void find_match(const char* wanted, Match& m)
{
    if (name_taken(wanted)) {
        std::snprintf(m.path, sizeof m.path, "%s", wanted);
        m.count = 1;
        return;
    }
    const char* slash = std::strrchr(wanted, '/');
    const int folder_length = slash ? int(slash - wanted) + 1 : 0;
    const char* name = wanted + folder_length;
    const size_t stem_length = std::strlen(name) - kExtensionLength;
    char folder[kPathSize];
    std::snprintf(folder, sizeof folder, "%.*s", folder_length, wanted);
    for (bool exact_stem : {true, false}) {
        DIR* dir = opendir(folder_length ? folder : ".");
        if (!dir) return;
        while (const dirent* e = readdir(dir)) {
            if (strcasecmp(e->d_name, name) != 0) continue;
            if (exact_stem && std::strncmp(e->d_name, name, stem_length) != 0) continue;
            add_match(m, folder, e->d_name);
        }
        closedir(dir);
        if (m.count > 0) return;
    }
}

// The partner of a found file: its path with the extension's letter d/q
// swapped, in the same case ("x.d64" -> "x.q64").
void partner_of(const char* path, char letter, char* out)
{
    std::snprintf(out, kPathSize, "%s", path);
    char* ending = out + std::strlen(out) - kExtensionLength + 1;
    const bool upper = ending[0] >= 'A' && ending[0] <= 'Z';
    ending[0] = upper ? char(letter - 'a' + 'A') : letter;
}

}  // namespace

void image_base_name(const char* typed, char* base, int size)
{
    int length = int(std::strlen(typed));
    if (has_image_extension(typed, length)) length -= kExtensionLength;
    std::snprintf(base, size_t(size), "%.*s", length, typed);
}

bool ends_in_folder(const char* base)
{
    const char* slash = std::strrchr(base, '/');
    const char* last = slash ? slash + 1 : base;
    return *last == '\0' || std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0;
}

PairLookup lookup_pair(const char* base, c64diskfile& cf, char* matches, int size)
{
    cf.setname(base);

    Match d64, q64;
    find_match(cf.fnamed64, d64);
    find_match(cf.fnameq64, q64);
    if (d64.count > 1 || q64.count > 1) {
        std::snprintf(matches, size_t(size), "%s%s%s", d64.count > 1 ? d64.names : "",
                      d64.count > 1 && q64.count > 1 ? ", " : "", q64.count > 1 ? q64.names : "");
        return PairLookup::ambiguous;
    }
    matches[0] = '\0';
    if (d64.count == 1) std::snprintf(cf.fnamed64, sizeof cf.fnamed64, "%s", d64.path);
    if (q64.count == 1) std::snprintf(cf.fnameq64, sizeof cf.fnameq64, "%s", q64.path);
    if (d64.count == 1 && q64.count == 0) partner_of(cf.fnamed64, 'q', cf.fnameq64);
    if (q64.count == 1 && d64.count == 0) partner_of(cf.fnameq64, 'd', cf.fnamed64);
    return PairLookup::found;
}
