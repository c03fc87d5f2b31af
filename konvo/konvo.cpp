// SPDX-License-Identifier: GPL-3.0-or-later
// konvo: turns a 1541 disk archived as a Zipcode set (four files 1!name to
// 4!name) into a D64 image and its Q64 companion file. The set is read
// straight from its files, its 683 sector records are decoded a few tracks
// at a time into the D64 image under a temporary name, and only when both
// files are complete do they get their own names.
//
// Every message goes to standard output, each step's as the step begins.
// Every error, and Ctrl-C, SIGTERM or a hang-up, ends the run with no
// output file left behind, and an error ends it with status 1. A damaged
// set still gives the pair, its damaged sectors marked, and status 1; a
// good set gives it with status 0.

#include <csignal>
#include <cstdio>
#include <cstring>

#include "kit_version.h"
#include "konvo/damage_report.h"
#include "konvo/decoder.h"
#include "konvo/image_store.h"
#include "konvo/output_phase.h"
#include "konvo/run_files.h"
#include "konvo/set_reader.h"
#include "platform/cleanup_files.h"
#include "platform/testen_op_bestaan.h"

namespace {

// --help and --version as the first argument answer before the argument
// count is looked at.
bool answered_help_or_version(int argc, char** argv)
{
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf("Usage: konvo NAME OUT.D64 OUT.Q64\n"
                    "Converts the Zipcode set 1!NAME, 2!NAME, 3!NAME, 4!NAME into the D64 image\n"
                    "OUT.D64 and its Q64 companion OUT.Q64. Neither output may exist yet.\n"
                    "With a folder in NAME (zip/game) the set files are 1!zip/game and so on,\n"
                    "or, when those are not there, zip/1!game and so on.\n"
                    "  --help    show this text\n"
                    "  --version show the version\n");
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("konvo %s\n", KIT_VERSION);
    } else {
        return false;
    }
    return true;
}

void refuse_existing(const char* name)
{
    if (!testen_op_bestaan(name)) return;
    std::printf("\nERROR: %s already exists\n\n", name);
    fail_run();
}

int open_output(const char* name)
{
    int fd = create_output(name);
    if (fd < 0) {
        std::printf("\nERROR: unable to open outputfile %s\n\n", name);
        fail_run();
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    if (answered_help_or_version(argc, argv)) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    cleanup_install_signal_handlers();
    // Past a file-size limit a write fails (File too large) and the run
    // cleans up after itself, instead of being killed with its temporary
    // files left behind.
    signal(SIGXFSZ, SIG_IGN);

    std::printf("\nZipcode to D64+Q64 V1.1 - converts a Zipcode set into a D64 image and its Q64 file\n");
    std::printf("-----------------------------------------------\n");

    if (argc != 4) {
        std::printf("\nUsage: KONVO.EXE <filename> <filename.d64> <filename.q64>\n\n");
        fail_run();
    }
    const char* base_name = argv[1];
    const char* d64_name = argv[2];
    const char* q64_name = argv[3];
    refuse_existing(d64_name);
    refuse_existing(q64_name);

    // The set is read straight from its files; the step keeps its message.
    std::printf("\nCreating temp-file on drive C");
    std::fflush(stdout);
    SetStream stream;
    open_set(base_name, stream);

    MY_FILE2 = open_output(d64_name);
    MY_FILE3 = open_output(q64_name);

    std::printf("\nReading %s as Zipcode-File", base_name);
    std::fflush(stdout);
    // The image is written as it is decoded, under its temporary name.
    announce_image_pair(d64_name, q64_name);
    ImageStore store;
    open_store(store, MY_FILE2, d64_name);
    DecodeReport report;
    decode_records(stream, store, report);
    close_set();
    const int damaged = damaged_sectors(store);
    if (damaged > 0) report_damage(store, report);

    finish_image_pair(stream.id1, stream.id2, store, d64_name, q64_name);
    name_outputs();
    if (damaged > 0) {
        report_damaged_pair(damaged, d64_name, q64_name);
        return 1;
    }
    return 0;
}
