// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/file_name.h"

namespace {

int find(const uint8_t* text, int length, uint8_t c, int from)
{
    for (int i = from; i < length; i++)
        if (text[i] == c) return i;
    return -1;
}

bool take_suffix(uint8_t letter, FileName& out)
{
    switch (letter) {
    case 'P': out.type = kTypePrg; return true;
    case 'S': out.type = kTypeSeq; return true;
    case 'U': out.type = kTypeUsr; return true;
    case 'L': out.type = kTypeRel; return true;
    // The modes are looked up before the types, so "R" is always read.
    case 'R': case 'W': case 'A': case 'M': out.mode = char(letter); return true;
    default: return false;
    }
}

}  // namespace

bool parse_file_name(const uint8_t* text, int length, FileName& out)
{
    out = FileName{};
    int start = 0;
    if (length > 0 && text[0] == '@') {
        out.replace = true;
        start = 1;
    }
    const int colon = find(text, length, ':', start);
    if (colon >= 0) {
        if (colon > start) out.drive = text[colon - 1] & 1;
        start = colon + 1;
    }
    int comma = find(text, length, ',', start);
    const int name_end = comma < 0 ? length : comma;
    out.name = text + start;
    out.length = name_end - start;
    while (comma >= 0) {
        if (comma + 1 < length && !take_suffix(text[comma + 1], out)) return false;
        comma = find(text, length, ',', comma + 1);
    }
    return true;
}

bool name_matches(const uint8_t* pattern, int length, const uint8_t* entry_name)
{
    int i = 0;
    for (; i < length; i++) {
        if (pattern[i] == '*') return true;
        if (i >= kFileNameLength) return false;
        if (pattern[i] == entry_name[i]) continue;
        if (pattern[i] != '?' || entry_name[i] == kNamePadding) return false;
    }
    return i >= kFileNameLength || entry_name[i] == kNamePadding;
}

bool has_wildcards(const uint8_t* pattern, int length)
{
    for (int i = 0; i < length; i++)
        if (pattern[i] == '*' || pattern[i] == '?') return true;
    return false;
}
