#include "konvo/set_joiner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "konvo/run_files.h"
#include "platform/file_checks.h"
#include "platform/testen_op_bestaan.h"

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

// Opens a set file as MY_FILE. A FIFO, a device or a folder is refused
// without blocking: a set file is always a plain file.
void open_set_file(const std::string& infile)
{
    if (testen_op_bestaan(infile.c_str())) MY_FILE = open_regular_file(infile.c_str(), "rb");
    else errno = ENOENT;
    if (MY_FILE) return;
    if (errno == ENOENT)
        std::printf("\nERROR: %s not found\n\n", infile.c_str());
    else if (errno == EINVAL)
        std::printf("\nERROR: %s is not a regular file\n\n", infile.c_str());
    else
        std::printf("\nERROR: unable to read %s: %s\n\n", infile.c_str(), std::strerror(errno));
    fail_run();
}

}  // namespace

void skip_chars(int number)
{
    for (int i = 0; i < number; i++) std::getc(MY_FILE);
}

std::string set_file_name(const std::string& base_name, char digit)
{
    const std::string prefix = std::string(1, digit) + "!";
    const std::string in_front = prefix + base_name;
    size_t slash = base_name.rfind('/');
    if (testen_op_bestaan(in_front.c_str()) || slash == std::string::npos) return in_front;
    return base_name.substr(0, slash + 1) + prefix + base_name.substr(slash + 1);
}

void join_set(const std::string& base_name, int& id1, int& id2)
{
    for (char digit = '1'; digit <= '4'; digit++) {
        const std::string infile = set_file_name(base_name, digit);
        open_set_file(infile);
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
