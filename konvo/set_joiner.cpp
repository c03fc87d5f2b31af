#include "konvo/set_joiner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "konvo/run_files.h"
#include "tabulo/testen_op_bestaan.h"

namespace {

[[noreturn]] void temp_write_failed(int error)
{
    std::printf("\nERROR: unable to write tempfile: %s\n\n", std::strerror(error));
    fail_run();
}

// Copies the rest of MY_FILE to the end of MY_FILE3.
void copy_rest(const std::string& infile)
{
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, MY_FILE)) > 0) {
        if (std::fwrite(buffer, 1, got, MY_FILE3) != got) temp_write_failed(errno);
    }
    if (std::ferror(MY_FILE)) {
        std::printf("\nERROR: unable to read %s: %s\n\n", infile.c_str(), std::strerror(errno));
        fail_run();
    }
}

}  // namespace

void skip_chars(int number)
{
    for (int i = 0; i < number; i++) std::getc(MY_FILE);
}

void join_set(std::string& infile, int& id1, int& id2)
{
    for (char digit = '1'; digit <= '4'; digit++) {
        infile[0] = digit;
        if (!testen_op_bestaan(infile.c_str()) || !(MY_FILE = std::fopen(infile.c_str(), "rb"))) {
            std::printf("\nERROR: %s not found\n\n", infile.c_str());
            fail_run();
        }
        skip_chars(2);
        if (digit == '1') {
            id1 = std::getc(MY_FILE);
            id2 = std::getc(MY_FILE);
            if (id2 == EOF) {
                std::printf("\nERROR: Unexpected End Of File\n\n");
                fail_run();
            }
        }
        copy_rest(infile);
        std::fclose(MY_FILE);
        MY_FILE = nullptr;
    }
}
