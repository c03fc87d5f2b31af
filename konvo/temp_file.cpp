#include "konvo/temp_file.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cleanup_files.h"

namespace {

// Empty while no temporary file exists.
std::string TEMP_NAME;

std::string temp_directory()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

}  // namespace

FILE* create_temp_file()
{
    std::string pattern = temp_directory() + "/tmpz2d64.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    TEMP_NAME = name.data();
    // A signal that ends the run removes the file too.
    if (!cleanup_add(TEMP_NAME.c_str())) {
        close(fd);
        remove_temp_file();
        return nullptr;
    }
    FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        close(fd);
        remove_temp_file();
    }
    return stream;
}

FILE* reopen_temp_file()
{
    return std::fopen(TEMP_NAME.c_str(), "rb");
}

void remove_temp_file()
{
    if (TEMP_NAME.empty()) return;
    std::remove(TEMP_NAME.c_str());
    cleanup_forget(TEMP_NAME.c_str());
    TEMP_NAME.clear();
}
