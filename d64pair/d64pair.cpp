// SPDX-License-Identifier: GPL-3.0-or-later
// d64pair: converts between a backup pair (NAME.D64 + NAME.Q64) and a D64
// image that keeps one error byte per sector.
//   d64pair join NAME OUT.d64
//   d64pair split IN.d64 NAME
#include <cstdio>
#include <cstring>

#include "d64pair/pair_commands.h"
#include "kit_version.h"
#include "platform/cleanup_files.h"

namespace {

const char* const kUsage =
    "usage: d64pair join NAME OUT.d64\n"
    "       d64pair split IN.d64 NAME\n"
    "       d64pair --help | --version\n";

const char* const kHelp =
    "\n"
    "join   writes the pair NAME.D64 + NAME.Q64 as a 175531-byte image with one\n"
    "       error byte per sector, taken from the sector's status: + gives 1 (no\n"
    "       error), a digit d gives 2 + d (error 2d), anything else 2 (error 20).\n"
    "split  writes NAME.D64 (the first 35 tracks) and NAME.Q64 (the BAM's disk ID,\n"
    "       and per sector the status of its error byte, marker 7 and checksum)\n"
    "       from an image of 35, 40 or 42 tracks, with or without error bytes.\n"
    "\n"
    "Neither replaces an existing file, and neither leaves a partial file behind.\n"
    "Exit status: 0 on success, 1 on any error.\n";

bool is_option(const char* arg, const char* long_name, const char* short_name)
{
    return std::strcmp(arg, long_name) == 0 || (short_name && std::strcmp(arg, short_name) == 0);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        if (is_option(argv[i], "--help", "-h")) {
            std::printf("%s%s", kUsage, kHelp);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        if (is_option(argv[i], "--version", nullptr)) {
            std::printf("d64pair %s\n", KIT_VERSION);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
    }
    cleanup_install_signal_handlers();
    if (argc == 4 && std::strcmp(argv[1], "join") == 0) return join_pair(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "split") == 0) return split_image(argv[2], argv[3]);
    std::fprintf(stderr, "%s", kUsage);
    return 1;
}
