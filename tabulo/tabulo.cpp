// SPDX-License-Identifier: GPL-3.0-or-later
// tabulo: prints the directory of a D64 disk image on standard output and,
// with a second argument starting with "d", appends it to DIRFILE.TXT.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/d64_variants.h"
#include "kit_version.h"
#include "platform/file_checks.h"
#include "platform/terminal_io.h"
#include "platform/testen_op_bestaan.h"
#include "tabulo/dirfile.h"
#include "tabulo/directory_track.h"
#include "tabulo/directory_walk.h"
#include "tabulo/listing.h"
#include "tabulo/terminal_text.h"

namespace {

const char* const kCopyName = "DIRFILE.TXT";
const char* const kKeyPrompt = "End of listing: press a key";

// Standard output is where the listing goes: when any of it could not be
// written (a full disk, a closed output), the run has failed.
bool stdout_written()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

[[noreturn]] void fail()
{
    std::fflush(stdout);
    std::exit(1);
}

[[noreturn]] void fail_output_lost()
{
    std::fprintf(stderr, "tabulo: standard output could not be written: %s\n", std::strerror(errno));
    std::exit(1);
}

void print_usage_help()
{
    std::printf("Usage: tabulo IMAGE.D64 [d]\n"
                "Prints the directory of the D64 disk image IMAGE.D64: 35, 40 or 42 tracks,\n"
                "with or without error bytes (174848, 175531, 196608, 197376, 205312 or\n"
                "206114 bytes).\n"
                "  d         also append the listing to DIRFILE.TXT in the current folder\n"
                "            (any second argument starting with d or D); without a second\n"
                "            argument tabulo waits for a key at the end\n"
                "  --help    show this text\n"
                "  --version show the version\n");
}

// --help and --version as the first argument answer before anything else.
bool answered_help_or_version(int argc, char** argv)
{
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
        print_usage_help();
    else if (std::strcmp(argv[1], "--version") == 0)
        std::printf("tabulo %s\n", KIT_VERSION);
    else
        return false;
    return true;
}

// A name from the command line as a message shows it: its control bytes
// show as glyphs, so that neither a terminal nor a viewer of redirected
// output can be driven by them.
std::string shown(const char* name)
{
    return terminal_text(name);
}

// Opens the image for reading once its name is known to be taken. A FIFO,
// a device or a folder is refused without blocking, as is a file of any
// length but the usual ones (35, 40 or 42 tracks, with or without error
// bytes): track 18 sits at the same place in each, and the listing reads
// nothing else.
FILE* open_image(const char* naam)
{
    FILE* My_File = open_regular_file(naam, "rb");
    if (!My_File && errno != EINVAL) {
        std::printf("\nERROR: %s cannot be opened: %s\n\n", shown(naam).c_str(), std::strerror(errno));
        fail();
    }
    struct stat info;
    if (!My_File || fstat(fileno(My_File), &info) != 0 || !d64_variant_of_length(long(info.st_size))) {
        std::printf("\nERROR: %s is not an D64 File\n\n", shown(naam).c_str());
        fail();
    }
    return My_File;
}

void to_upper(char* text)
{
    for (; *text; text++) *text = char(std::toupper(static_cast<unsigned char>(*text)));
}

void to_lower(char* text)
{
    for (; *text; text++) *text = char(std::tolower(static_cast<unsigned char>(*text)));
}

// DIRFILE.TXT for the copy: appended to when it is there, created otherwise.
// Append mode does both, so a file that appears in between is never
// truncated. Only the user's own regular file is written to.
FILE* open_copy()
{
    CopyRefusal why;
    FILE* My_File2 = open_copy_file(kCopyName, why);
    switch (why) {
    case CopyRefusal::none: break;
    case CopyRefusal::symbolic_link:
        std::printf("\nERROR: %s is a symbolic link, which tabulo does not follow\n\n", kCopyName);
        break;
    case CopyRefusal::not_regular: std::printf("\nERROR: %s is not a regular file\n\n", kCopyName); break;
    case CopyRefusal::not_owned: std::printf("\nERROR: %s belongs to another user\n\n", kCopyName); break;
    case CopyRefusal::open_failed:
        std::printf("\nERROR: %s cannot be opened: %s\n\n", kCopyName, std::strerror(errno));
        break;
    }
    return My_File2;
}

// Ends the copy with its three empty lines and closes it; false when any
// part of it could not be written.
bool close_copy(FILE* My_File2)
{
    std::fputs("\n\n\n", My_File2);
    bool written = !std::ferror(My_File2);
    return std::fclose(My_File2) == 0 && written;
}

// The key wait after a listing started with the file name alone. On a
// terminal the last line says what is awaited, as the transfer tool's
// directory does, and goes again once the key has come.
void wait_for_key()
{
    const bool prompt = stdout_is_terminal();
    if (prompt) {
        std::fputs(kKeyPrompt, stdout);
        std::fflush(stdout);
    }
    terminal_read_key();
    if (prompt) {
        std::fputs("\r\033[K", stdout);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Nothing of the listing could reach a closed standard output.
    if (fcntl(STDOUT_FILENO, F_GETFD) == -1) fail_output_lost();
    if (answered_help_or_version(argc, argv)) {
        if (!stdout_written()) fail_output_lost();
        return 0;
    }

    std::printf("\nTabulo  V1.9 - lists the directory of a D64 disk image\n");
    std::printf("---------------------------------------\n");

    if (argc < 2 || argc > 3) {
        std::printf("\nUsage: TABULO <filename> [d]\n\n");
        fail();
    }
    if (!testen_op_bestaan(argv[1])) {
        std::printf("\nERROR: %s not found\n\n", shown(argv[1]).c_str());
        fail();
    }
    FILE* My_File = open_image(argv[1]);
    DirectoryTrack track;
    read_directory_track(My_File, track);
    std::fclose(My_File);
    int16_t track_buf = 0, sect_buf = 0;
    read_first_link(track, track_buf, sect_buf);

    to_upper(argv[1]);
    FILE* My_File2 = nullptr;
    if (argc == 3) {
        to_lower(argv[2]);
        if (argv[2][0] == 'd') {
            My_File2 = open_copy();
            if (!My_File2) fail();
        }
    }

    // Both files are open, so nothing can fail any more before the listing:
    // the screen is cleared only now, and only on a terminal.
    std::fflush(stdout);
    terminal_clear_screen();

    const ListingOut out{My_File2, stdout_is_terminal()};
    list_header(track, argv[1], out);
    list_directory(track, track_buf, sect_buf, out);

    if (My_File2 && !close_copy(My_File2)) {
        std::printf("\nERROR: %s could not be written: %s\n\n", kCopyName, std::strerror(errno));
        fail();
    }

    if (!stdout_written()) fail_output_lost();
    terminal_flush_input();
    if (argc == 2) wait_for_key();
    return 0;
}
