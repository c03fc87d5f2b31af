// SPDX-License-Identifier: GPL-3.0-or-later
#include "d64pair/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/cleanup_files.h"

namespace {

// The folder part of a path with its slash ("" for a bare name) and the rest.
void split_path(const std::string& path, std::string& folder, std::string& leaf)
{
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name in the output's folder that no other run uses: the program's
// id and a counter. The name is registered before the file is created, so
// that no signal can come between the two and leave the file behind.
int create_temporary(const std::string& final_path, std::string& temp_path)
{
    std::string folder, leaf;
    split_path(final_path, folder, leaf);
    for (int n = 0; n < 1000; n++) {
        temp_path = folder + "." + leaf + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(n);
        if (!cleanup_add(temp_path.c_str())) {
            errno = EMFILE;
            return -1;
        }
        const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        const int open_errno = errno;
        cleanup_forget(temp_path.c_str());
        if (open_errno != EEXIST) {
            errno = open_errno;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

bool pending_create(PendingOutput& out, const std::string& final_path)
{
    out.final_path = final_path;
    std::string temp_path;
    const int fd = create_temporary(final_path, temp_path);
    if (fd < 0) return false;
    out.temp_path = temp_path;
    out.stream = fdopen(fd, "wb");
    if (!out.stream) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    return true;
}

bool pending_write_all(PendingOutput& out, const void* bytes, size_t size)
{
    int failure = 0;
    errno = 0;
    if (std::fwrite(bytes, 1, size, out.stream) != size) failure = errno ? errno : EIO;
    if (std::fflush(out.stream) != 0 && !failure) failure = errno;
    if (fsync(fileno(out.stream)) != 0 && !failure) failure = errno;
    if (std::fclose(out.stream) != 0 && !failure) failure = errno;
    out.stream = nullptr;
    errno = failure;
    return failure == 0;
}

bool pending_publish(PendingOutput& out)
{
    if (rename_no_replace(out.temp_path.c_str(), out.final_path.c_str()) != 0) return false;
    cleanup_forget(out.temp_path.c_str());
    out.temp_path.clear();
    return true;
}

void pending_discard(PendingOutput& out)
{
    if (out.stream) std::fclose(out.stream);
    out.stream = nullptr;
    if (out.temp_path.empty()) return;
    unlink(out.temp_path.c_str());
    cleanup_forget(out.temp_path.c_str());
    out.temp_path.clear();
}
