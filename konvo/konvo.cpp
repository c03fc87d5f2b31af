// konvo: turns a 1541 disk archived as a Zipcode set (four files 1!name to
// 4!name) into a D64 image and its Q64 companion file. The set is read
// whole into memory, its 683 sector records are decoded into an in-memory
// image, and only then are both output files written.
//
// Every message goes to standard output, each step's as the step begins.
// Every error, and Ctrl-C, SIGTERM or a hang-up, ends the run with no
// output file left behind, and an error ends it with status 1. A damaged
// set still gives the pair, its damaged sectors marked, and status 1; a
// good set gives it with status 0.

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

FILE* open_output(const char* name)
{
    FILE* stream = create_output(name);
    if (!stream) {
        std::printf("\nERROR: unable to open outputfile %s\n\n", name);
        fail_run();
    }
    return stream;
}

}  // namespace

int main(int argc, char** argv)
{
    if (answered_help_or_version(argc, argv)) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    cleanup_install_signal_handlers();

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

    // The set goes straight into memory; the step keeps its message.
    std::printf("\nCreating temp-file on drive C");
    std::fflush(stdout);
    SetStream stream;
    read_set(base_name, stream);

    MY_FILE2 = open_output(d64_name);
    MY_FILE3 = open_output(q64_name);

    std::printf("\nReading %s as Zipcode-File", base_name);
    std::fflush(stdout);
    ImageStore store;
    DecodeReport report;
    decode_records(stream, store, report);
    const int damaged = damaged_sectors(store);
    if (damaged > 0) report_damage(store, report);

    write_image_pair(stream.id1, stream.id2, store, d64_name, q64_name);
    name_outputs();
    if (damaged > 0) {
        report_damaged_pair(damaged, d64_name, q64_name);
        return 1;
    }
    return 0;
}
