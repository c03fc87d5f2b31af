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

#include "image/d64_variants.h"
#include "platform/terminal_io.h"
#include "tabulo/directory_walk.h"
#include "tabulo/listing.h"
#include "tabulo/testen_op_bestaan.h"

namespace {

const char* const kCopyName = "DIRFILE.TXT";

[[noreturn]] void fail()
{
    std::fflush(stdout);
    std::exit(1);
}

// Length of the regular file `naam`, or -1 when it cannot be opened or is
// no regular file (a directory or a device is never an image).
long file_length(const char* naam)
{
    int fd = open(naam, O_RDONLY);
    if (fd < 0) return -1;
    struct stat info;
    long length = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) length = long(info.st_size);
    close(fd);
    return length;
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
FILE* open_copy()
{
    return std::fopen(kCopyName, testen_op_bestaan(kCopyName) ? "a" : "w");
}

// Ends the copy with its three empty lines and closes it; false when any
// part of it could not be written.
bool close_copy(FILE* My_File2)
{
    std::fputs("\n\n\n", My_File2);
    bool written = !std::ferror(My_File2);
    return std::fclose(My_File2) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    std::printf("\nTabulo  V1.9 - lists the directory of a D64 disk image\n");
    std::printf("---------------------------------------\n");

    if (argc < 2 || argc > 3) {
        std::printf("\nUsage: TABULO <filename> [d]\n\n");
        fail();
    }
    if (!testen_op_bestaan(argv[1])) {
        std::printf("\nERROR: %s not found\n\n", argv[1]);
        fail();
    }
    // Any of the usual lengths (35, 40 or 42 tracks, with or without error
    // bytes): track 18 sits at the same place in each, and the listing
    // reads nothing else.
    if (!d64_variant_of_length(file_length(argv[1]))) {
        std::printf("\nERROR: %s is not an D64 File\n\n", argv[1]);
        fail();
    }

    FILE* My_File = std::fopen(argv[1], "rb");
    if (!My_File) {
        std::printf("\nERROR: %s cannot be opened: %s\n\n", argv[1], std::strerror(errno));
        fail();
    }
    int16_t track_buf = 0, sect_buf = 0;
    read_first_link(My_File, track_buf, sect_buf);

    to_upper(argv[1]);
    FILE* My_File2 = nullptr;
    if (argc == 3) {
        to_lower(argv[2]);
        if (argv[2][0] == 'd') {
            My_File2 = open_copy();
            if (!My_File2) {
                std::printf("\nERROR: %s cannot be opened: %s\n\n", kCopyName, std::strerror(errno));
                std::fclose(My_File);
                fail();
            }
        }
    }

    // Both files are open, so nothing can fail any more before the listing:
    // the screen is cleared only now, and only on a terminal.
    std::fflush(stdout);
    terminal_clear_screen();

    const ListingOut out{My_File2, stdout_is_terminal()};
    list_header(My_File, argv[1], out);
    list_directory(My_File, track_buf, sect_buf, out);
    std::fclose(My_File);

    if (My_File2 && !close_copy(My_File2)) {
        std::printf("\nERROR: %s could not be written: %s\n\n", kCopyName, std::strerror(errno));
        fail();
    }

    std::fflush(stdout);
    terminal_flush_input();
    if (argc == 2) terminal_read_key();
    return 0;
}
