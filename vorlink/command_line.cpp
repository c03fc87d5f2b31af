// SPDX-License-Identifier: GPL-3.0-or-later
#include "vorlink/command_line.h"

#include <cstdio>
#include <cstring>

#include "kit_version.h"

namespace {

const char kUsage[] =
    "Usage: vorlink [lptN]\n"
    "       vorlink --send-companion [lptN]\n"
    "       vorlink --line-test [lptN]\n"
    "       vorlink --help | -h | --version\n"
    "\n"
    "Moves whole 1541 disks between a C64 and this PC over a parallel-port\n"
    "cable, with the companion program running on the C64: backs a disk up\n"
    "into a NAME.D64/NAME.Q64 pair, restores a pair onto a disk, and lists\n"
    "directories.\n"
    "\n"
    "  lptN   the port of the cable, N from 1 to 4, in any case (LPT1 when\n"
    "         none is given). On Linux LPTN is the parallel port device\n"
    "         /dev/parport(N-1), used through the ppdev driver.\n"
    "  --send-companion  sends vorlink64.prg to the receiver that the type-in\n"
    "         loader started on the C64 (RUN the loader first), looking for it\n"
    "         in share/c64-disk-kit/ beside the installed program, then in the\n"
    "         build's folder, then in the current folder.\n"
    "  --line-test  checks each line of the cable against vorlink64's echo\n"
    "         while it waits for the PC; q ends it.\n"
    "  --help, -h  prints this text; --version  the kit's version.\n"
    "\n"
    "Type RUN on the C64 (vorlink64, or the loader for --send-companion)\n"
    "before starting vorlink: while the PC's lines move, a key typed on the\n"
    "C64 reads as another key.\n"
    "\n"
    "Environment:\n"
    "  VORLINK_CABLE=PATH  every LPT port leads to the virtual cable at PATH\n"
    "                      (the shared-memory file of c64sim) instead.\n"
    "  VORLINK_STALL_SECONDS=N  seconds without an answer from the C64 before\n"
    "                      the bottom line says what is awaited (5 when unset).\n"
    "\n"
    "Menu keys:\n"
    "  1  back up the disk in the C64's drive to a pair on the PC\n"
    "  2  restore a pair from the PC onto the disk in the C64's drive\n"
    "  3  show the directory of the disk in the C64's drive\n"
    "  4  show the PC's current directory\n"
    "  5  show the directory of an image file on the PC\n"
    "  6  toggle the C64's read retries between 1 and 5\n"
    "  Q  quit\n"
    "Q between tracks stops a backup or a restore. When the C64 is slow to\n"
    "answer, the bottom line says so: q then stops the operation and waits for\n"
    "the C64 again. q on the waiting-for-connection screen ends the program with\n"
    "status 254. Ctrl-C always ends it, leaving no half-written file.\n"
    "\n"
    "Exit status: 0, 1 when the port is not found, 254 after q while waiting.\n";

}  // namespace

bool handle_information_option(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vorlink %s\n", KIT_VERSION);
            return true;
        }
    }
    return false;
}
