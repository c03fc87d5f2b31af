// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the type-in BASIC loader for the receiver: a few lines that POKE
// the receiver's bytes from DATA lines to $C000 and start it. Each DATA line
// holds eight bytes and a check number (the bytes times their places 1 to 8,
// added up), so the loader names the line that was typed wrong.
//
//   companion_loader RECEIVER.BIN > vorlink64-loader.bas
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kBytesPerLine = 8;
constexpr int kFirstDataLine = 100;
constexpr int kLineStep = 10;

const char* const kProgram[] = {
    "10 A=49152:L=100",
    "20 READ B:IF B<0 THEN SYS 49152",
    "30 S=0:FOR I=1 TO 8:POKE A,B:A=A+1:S=S+I*B:IF I<8 THEN READ B",
    "40 NEXT:READ C:IF C<>S THEN PRINT \"TYPING ERROR IN LINE\";L:END",
    "50 L=L+10:GOTO 20",
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: companion_loader RECEIVER.BIN\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (code.empty()) {
        std::fprintf(stderr, "companion_loader: cannot read %s\n", argv[1]);
        return 1;
    }
    for (const char* line : kProgram) std::printf("%s\n", line);
    int number = kFirstDataLine;
    for (size_t at = 0; at < code.size(); at += kBytesPerLine, number += kLineStep) {
        std::string line = std::to_string(number) + " DATA ";
        long check = 0;
        for (int i = 0; i < kBytesPerLine; i++) {
            const int b = at + i < code.size() ? code[at + i] : 0;
            check += (i + 1) * b;
            line += std::to_string(b) + ",";
        }
        std::printf("%s%ld\n", line.c_str(), check);
    }
    std::printf("%d DATA -1\n", number);
    return 0;
}
