// SPDX-License-Identifier: GPL-3.0-or-later
#include "vorlink/shorten_path.h"

#include <cstdio>
#include <cstring>

namespace {

const char kCut[] = "...";
constexpr int kCutLength = int(sizeof kCut) - 1;

}  // namespace

void shorten_path(char* out, int size, const char* path, int room)
{
    const int length = int(std::strlen(path));
    if (length <= room || room <= kCutLength) {
        std::snprintf(out, size, "%s", path);
        return;
    }
    const char* tail = path + length - (room - kCutLength);
    // "...games/DISK" reads better than "...mes/DISK": start at a folder
    // when the kept end holds one.
    const char* folder = std::strchr(tail, '/');
    if (folder && folder[1] != '\0') tail = folder;
    std::snprintf(out, size, "%s%s", kCut, tail);
}
