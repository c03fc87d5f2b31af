#include "konvo/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "konvo/image_store.h"
#include "konvo/temp_file.h"
#include "platform/cleanup_files.h"

FILE* MY_FILE = nullptr;
FILE* MY_FILE2 = nullptr;
FILE* MY_FILE3 = nullptr;

namespace {

struct Output {
    std::string name;     // as typed
    std::string pending;  // the temporary name it is written under; "" once renamed
};

std::vector<Output> OUTPUTS;

void close_stream(FILE*& stream)
{
    if (stream) std::fclose(stream);
    stream = nullptr;
}

std::string folder_of(const std::string& name)
{
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string leaf_of(const std::string& name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// True when `a` and `b` name the same entry of the same folder.
bool same_place(const std::string& a, const std::string& b)
{
    if (leaf_of(a) != leaf_of(b)) return false;
    struct stat folder_a, folder_b;
    return stat(folder_of(a).c_str(), &folder_a) == 0 && stat(folder_of(b).c_str(), &folder_b) == 0 &&
           folder_a.st_dev == folder_b.st_dev && folder_a.st_ino == folder_b.st_ino;
}

// The permissions a file created under its own name would have had.
mode_t created_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void remove_outputs()
{
    for (Output& output : OUTPUTS) {
        if (!output.pending.empty()) {
            unlink(output.pending.c_str());
            cleanup_forget(output.pending.c_str());
        } else {
            unlink(output.name.c_str());  // renamed into place by this run
        }
    }
    OUTPUTS.clear();
}

}  // namespace

FILE* create_output(const char* name)
{
    for (const Output& earlier : OUTPUTS) {
        if (same_place(earlier.name, name)) {
            errno = EEXIST;
            return nullptr;
        }
    }
    std::string pattern = folder_of(name) + "/konvo-partial-XXXXXX";
    std::vector<char> pending(pattern.begin(), pattern.end());
    pending.push_back('\0');
    int fd = mkstemp(pending.data());
    if (fd < 0) return nullptr;
    if (!cleanup_add(pending.data())) {
        close(fd);
        unlink(pending.data());
        return nullptr;
    }
    OUTPUTS.push_back({name, pending.data()});
    fchmod(fd, created_file_mode());
    FILE* stream = fdopen(fd, "wb");
    if (!stream) close(fd);
    return stream;
}

void name_outputs()
{
    for (Output& output : OUTPUTS) {
        if (rename_no_replace(output.pending.c_str(), output.name.c_str()) != 0) {
            if (errno == EEXIST)
                std::printf("\nERROR: %s already exists\n\n", output.name.c_str());
            else
                std::printf("\nERROR: unable to write outputfile %s: %s\n\n", output.name.c_str(),
                            std::strerror(errno));
            fail_run();
        }
        cleanup_forget(output.pending.c_str());
        output.pending.clear();
    }
    OUTPUTS.clear();
}

void fail_run()
{
    close_stream(MY_FILE);
    close_stream(MY_FILE2);
    close_stream(MY_FILE3);
    remove_temp_file();
    remove_outputs();
    release_banks();
    std::fflush(stdout);
    std::exit(1);
}
