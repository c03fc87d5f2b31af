// SPDX-License-Identifier: GPL-3.0-or-later
#include "vorlink/summary.h"

#include <cstdio>
#include <cstring>

#include "image/geometry.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "vorlink/status_line.h"

namespace {

const char kWaitHint[] = " [any key]";
const char kCut[] = "...";
constexpr int kExtensionLength = 4;  // ".D64"

// The pair's name as the user knows it: the file name without folder and
// without the image's extension.
void pair_name(const char* d64path, char* out, int size)
{
    const char* slash = std::strrchr(d64path, '/');
    const char* name = slash ? slash + 1 : d64path;
    int length = int(std::strlen(name));
    if (length >= kExtensionLength) length -= kExtensionLength;
    std::snprintf(out, size, "%.*s", length, name);
}

}  // namespace

void tally_status(OperationTally& tally, unsigned char status)
{
    if (status == kDefaultStatus) tally.ok++;
    else tally.other++;
}

void format_counts(char* out, int size, const OperationTally& tally)
{
    const auto elapsed = std::chrono::steady_clock::now() - tally.start;
    const long seconds = long(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    std::snprintf(out, size, "%d ok %d other %lds", tally.ok, tally.other, seconds);
}

void show_summary(const char* operation, const char* d64path, const char* outcome)
{
    char path_name[kStatusWidth * 4], name[kStatusWidth * 4];
    pair_name(d64path, path_name, sizeof path_name);
    utf8_text_to_cp437(path_name, name, sizeof name);
    const int fixed = int(std::strlen(operation) + std::strlen(": ") + std::strlen(outcome) +
                          std::strlen(kWaitHint)) + 1;  // the space after the operation
    const int room = kStatusWidth - fixed;
    const int length = int(std::strlen(name));
    const int cut = int(sizeof kCut) - 1;
    if (length > room && room > cut)
        status_line_show("%s %s%s: %s%s", operation, kCut, name + length - (room - cut), outcome, kWaitHint);
    else
        status_line_show("%s %s: %s%s", operation, name, outcome, kWaitHint);
    con_getkey();
}
