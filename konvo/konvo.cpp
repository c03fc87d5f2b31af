// konvo: turns a 1541 disk archived as a Zipcode set (four files 1!name to
// 4!name) into a D64 image and its Q64 companion file. The set is joined
// into a temporary file, its 683 sector records are decoded into an
// in-memory image, and only then are both output files written.
//
// Every message goes to standard output. Every error ends the run with
// status 1 and leaves neither the temporary file nor any output file behind;
// a finished run ends with status 0.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "konvo/decoder.h"
#include "konvo/image_store.h"
#include "konvo/output_phase.h"
#include "konvo/run_files.h"
#include "konvo/set_joiner.h"
#include "konvo/temp_file.h"
#include "tabulo/testen_op_bestaan.h"

namespace {

void refuse_existing(const char* name)
{
    if (!testen_op_bestaan(name)) return;
    std::printf("\nERROR: %s already exists\n\n", name);
    fail_run();
}

// Creates an output file. It must not exist yet: a file that appeared since
// the check, or one that exists but cannot be read, is never overwritten.
FILE* create_output(const char* name)
{
    FILE* stream = std::fopen(name, "wbx");
    if (!stream) {
        std::printf("\nERROR: unable to open outputfile %s\n\n", name);
        fail_run();
    }
    note_output_file(name);
    return stream;
}

void create_temp()
{
    MY_FILE3 = create_temp_file();
    if (!MY_FILE3) {
        std::printf("\nERROR: Could not create tempfile on drive C");
        fail_run();
    }
    std::printf("\nCreating temp-file on drive C");
}

// Closes the joined stream (its last bytes reach the disk only now) and
// opens it again for decoding.
void reopen_temp()
{
    int result = std::fclose(MY_FILE3);
    int error = errno;
    MY_FILE3 = nullptr;
    if (result != 0) {
        std::printf("\nERROR: unable to write tempfile: %s\n\n", std::strerror(error));
        fail_run();
    }
    MY_FILE = reopen_temp_file();
    if (!MY_FILE) {
        std::printf("\nERROR: unable to open tempfile\n\n");
        fail_run();
    }
}

void finish_run()
{
    std::fclose(MY_FILE);
    MY_FILE = nullptr;
    remove_temp_file();
    release_banks();
}

}  // namespace

int main(int argc, char** argv)
{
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

    if (!allocate_banks()) {
        std::printf("\nError: Not enough memory.");
        fail_run();
    }
    clear_banks();

    std::string infile = std::string("1!") + base_name;
    create_temp();
    int id1 = 0, id2 = 0;
    join_set(infile, id1, id2);
    reopen_temp();

    MY_FILE2 = create_output(d64_name);
    MY_FILE3 = create_output(q64_name);

    std::printf("\nReading %s as Zipcode-File", base_name);
    decode_records();

    write_image_pair(id1, id2, d64_name, q64_name);
    finish_run();
    return 0;
}
