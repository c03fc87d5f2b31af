// SPDX-License-Identifier: GPL-3.0-or-later
#include "d64pair/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_checks.h"

bool read_input_file(const std::string& path, long limit, std::vector<uint8_t>& bytes, long& length,
                     std::string& reason)
{
    FILE* f = open_regular_file(path.c_str(), "rb");
    if (!f) {
        reason = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        return false;
    }
    errno = 0;
    struct stat info;
    bool ok = fstat(fileno(f), &info) == 0;
    length = ok ? long(info.st_size) : -1;
    bytes.clear();
    if (ok && length <= limit) {
        bytes.resize(size_t(length));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    const int cause = errno ? errno : EIO;
    std::fclose(f);
    if (!ok) reason = std::strerror(cause);
    return ok;
}
