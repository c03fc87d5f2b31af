// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora of the fuzz targets into a folder, one subfolder
// per target, from the same fixtures the unit tests use: formatted disks
// with files (the D64 builder) and Zipcode sets made from them.
//
//   fuzz_make_seeds FOLDER
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/support/zipcode_writer.h"

namespace {

std::string root;

void seed(const std::string& target, const std::string& name, const std::string& bytes)
{
    const std::string dir = root + "/" + target;
    mkdir(dir.c_str(), 0755);
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> disk_with(int files, bool locked)
{
    D64Builder b("SEED DISK", "S1");
    for (int i = 0; i < files; i++)
        b.add_file("FILE " + std::to_string(i), (i % 3 == 0 ? kFileSeq : kFilePrg) | (locked ? kFileLocked : 0),
                   1 + i % 4);
    return b.image();
}

std::string track18(const std::vector<uint8_t>& image)
{
    const long at = d64_offset_of_index(sector_index(18, 0));
    return std::string(image.begin() + at, image.begin() + at + 19 * 256);
}

std::string le16(unsigned v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

void tabulo_seeds()
{
    seed("tabulo_listing", "empty", std::string("\0\0\0", 3) + track18(disk_with(0, false)));
    seed("tabulo_listing", "three", std::string("\0\0\0", 3) + track18(disk_with(3, true)));
    seed("tabulo_listing", "full", std::string("\0\0\0", 3) + track18(disk_with(144, false)));
    seed("tabulo_listing", "cut", std::string("\1", 1) + le16(600) + track18(disk_with(20, false)));
}

void konvo_seeds()
{
    const std::vector<uint8_t> image = disk_with(8, false);
    const ZipKind kinds[] = {ZipKind::automatic, ZipKind::literal, ZipKind::run_length};
    int n = 0;
    for (ZipKind kind : kinds) {
        ZipcodeSet set;
        set.stream = zipcode_stream(image, all_sectors(kind));
        if (!set.stream.ok) continue;
        const std::vector<std::string> files = zipcode_files(set);
        std::string input = le16(unsigned(files[0].size())) + le16(unsigned(files[1].size())) +
                            le16(unsigned(files[2].size()));
        for (const std::string& f : files) input += f;
        seed("konvo_set", "set" + std::to_string(n++), input);
    }
}

void image_pair_seeds()
{
    seed("image_pair", "read", std::string("\x03\0\0\0\0\x12", 6) + "seed bytes for the image");
    seed("image_pair", "read_no_q64", std::string("\x05\0\0\0\0\x01", 6) + "other bytes");
    seed("image_pair", "read_short", std::string("\x02\x01\x01\0\0\x12", 6) + "x");
    seed("image_pair", "position", std::string("\x0b\0\0\0\0\x11", 6) + "position the streams");
    seed("image_pair", "write", std::string("\x20\0\0\0\0\0", 6) + "records to write");
    seed("image_pair", "write_abandoned", std::string("\x30\0\0\0\0\0", 6) + "records to drop");
}

void far_end_seeds()
{
    const std::string dir = track18(disk_with(30, true));
    seed("vorlink_far_end", "printdir", std::string("\0\x13", 2) + dir);
    seed("vorlink_far_end", "backup_clean", std::string("\1", 1));
    seed("vorlink_far_end", "backup_repeats", std::string("\1\0\xa0\0\xa0\xa0\xc0\0\xd0\x05\0\xe0\x14\0\xf0", 15));
    seed("vorlink_far_end", "directory", std::string("\2\0\0\xa0\x12\0\0\x12\x02\0", 10));
    seed("vorlink_far_end", "restore_clean", std::string("\3\0", 2));
    seed("vorlink_far_end", "restore_errors", std::string("\3\1\0\1\0\2\0\0", 8) + std::string("\0\1\3\2\6", 5));
}

// Drive inputs are bus steps: an action in the high nibble and a channel
// in the low one, then their bytes (see drive_commands_fuzz.cpp).
std::string command(const std::string& text) { return std::string("\x0f", 1) + char(text.size()) + text; }
const std::string kReadErrorChannel("\x2f\x40", 2);

void drive_seeds()
{
    const std::string lines[] = {"I", "U1:2 0 18 0", "U1 2,0,18,1", "B-P 2,1", "B-R 2 0 18 0", "B-W:2,0,18,1",
                                 std::string("M-W\x00\x05\x03" "ABC", 9), std::string("M-R\x00\x05\x03", 6), "UI",
                                 "UJ", "N:DISK,ID", "U2:2 0 1 0", "B-P:2 300"};
    int n = 0;
    for (const std::string& line : lines)
        seed("drive_commands", "line" + std::to_string(n++), command(line) + kReadErrorChannel);
    // OPEN 2,8,2,"#", a block read into its buffer, B-P, then GET# from it.
    seed("drive_commands", "buffer",
         std::string("\x12\x01#", 3) + command("U1:2 0 18 0") + command("B-P 2 144") + std::string("\x22\x10", 2) +
             kReadErrorChannel + std::string("\x32", 1));
}

void m6502_seeds()
{
    // Immediate ALU operations with the flags set and cleared between them.
    seed("m6502_model", "alu", std::string("\xa9\x55\x69\x33\x38\xe9\x10\x29\x0f\x09\xf0\x49\xff\xc9\x80\xaa\xe8\xa8\x88", 19));
    seed("m6502_model", "decimal", std::string("\xf8\xa9\x99\x69\x01\x38\xe9\x01\xd8\x18\x69\x7f", 12));
    seed("m6502_model", "shifts", std::string("\xa9\x81\x0a\x2a\x4a\x6a\x38\x2a\xb8\xa2\x00\xca\xe0\xff\xa0\x10\xc0\x11", 18));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
        return 2;
    }
    root = argv[1];
    mkdir(root.c_str(), 0755);
    tabulo_seeds();
    konvo_seeds();
    image_pair_seeds();
    far_end_seeds();
    drive_seeds();
    m6502_seeds();
    return 0;
}
