// SPDX-License-Identifier: GPL-3.0-or-later
// Writes vorlink64.d64: a formatted disk holding vorlink64.prg, for those who
// can put a disk image onto a real disk some other way.
//
//   companion_disk VORLINK64.PRG OUT.D64
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "image/d64_builder.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: companion_disk PROGRAM.PRG OUT.D64\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "companion_disk: cannot read %s\n", argv[1]);
        return 1;
    }
    if (program.size() < 3) {
        std::fprintf(stderr, "companion_disk: %s is not a program file\n", argv[1]);
        return 1;
    }
    D64Builder disk("VORLINK64", "VL");
    if (!disk.add_file_data("VORLINK64", kFilePrg, program) || !disk.save(argv[2])) {
        std::fprintf(stderr, "companion_disk: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
