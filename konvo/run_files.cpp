// SPDX-License-Identifier: GPL-3.0-or-later
#include "konvo/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/cleanup_files.h"

int SET_FILES[4] = {-1, -1, -1, -1};
int MY_FILE2 = -1;
int MY_FILE3 = -1;

namespace {

struct Output {
    std::string name;     // as typed
    std::string pending;  // the temporary name it is written under; "" once renamed
};

std::vector<Output> OUTPUTS;

void close_fd(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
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

// Six letters or digits for a temporary name. They need not be secret: the
// name is created exclusively and another is tried when it is taken; they
// only make a clash with another run unlikely.
std::string name_suffix(uint64_t& seed)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    for (int i = 0; i < 6; i++) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        suffix += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    return suffix;
}

uint64_t name_seed()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int local = 0;
    return uint64_t(now.tv_nsec) ^ uint64_t(now.tv_sec) << 30 ^ uint64_t(reinterpret_cast<uintptr_t>(&local));
}

// Creates a new file `konvo-partial-XXXXXX` in `folder`, never one that is
// there already (nor through a link), with the permissions a file created
// under its own name would get; its name in `pending`.
int create_pending(const std::string& folder, std::string& pending)
{
    uint64_t seed = name_seed();
    for (int attempt = 0; attempt < 100; attempt++) {
        pending = folder + "/konvo-partial-" + name_suffix(seed);
        int fd = open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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

int create_output(const char* name)
{
    for (const Output& earlier : OUTPUTS) {
        if (same_place(earlier.name, name)) {
            errno = EEXIST;
            return -1;
        }
    }
    std::string pending;
    int fd = create_pending(folder_of(name), pending);
    if (fd < 0) return -1;
    if (!cleanup_add(pending.c_str())) {
        close(fd);
        unlink(pending.c_str());
        return -1;
    }
    OUTPUTS.push_back({name, pending});
    return fd;
}

bool close_output(int& fd)
{
    int result = close(fd);
    fd = -1;
    return result == 0;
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
    for (int& fd : SET_FILES) close_fd(fd);
    close_fd(MY_FILE2);
    close_fd(MY_FILE3);
    remove_outputs();
    std::fflush(stdout);
    std::exit(1);
}
