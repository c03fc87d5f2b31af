// SPDX-License-Identifier: GPL-3.0-or-later
#include "konvo/set_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "konvo/run_files.h"

namespace {

constexpr size_t kLeadBytes = 2;  // at the head of every set file, never examined
constexpr size_t kIdBytes = 2;    // after the lead bytes of 1!name

[[noreturn]] void unreadable(const std::string& infile, int error)
{
    if (error == ENOENT)
        std::printf("\nERROR: %s not found\n\n", infile.c_str());
    else if (error == EINVAL)
        std::printf("\nERROR: %s is not a regular file\n\n", infile.c_str());
    else
        std::printf("\nERROR: unable to read %s: %s\n\n", infile.c_str(), std::strerror(error));
    fail_run();
}

// Opens a set file for reading. Non-blocking, so that a FIFO's open returns
// at once; the check on the open descriptor then refuses anything but a
// plain file with no window for a swap. Gives the file's size in `size`.
int open_set_file(const std::string& infile, size_t& size)
{
    int fd = open(infile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    size = size_t(st.st_size);
    return fd;
}

// Opens set file `digit`, by the first of its two names that is there.
int open_set_file(const std::string& base_name, char digit, std::string& infile, size_t& size)
{
    infile = set_file_name(base_name, digit, true);
    int fd = open_set_file(infile, size);
    if (fd >= 0 || errno != ENOENT || base_name.find('/') == std::string::npos) return fd;
    infile = set_file_name(base_name, digit, false);
    return open_set_file(infile, size);
}

// One read from the current file into the free part of the window, with
// the file's leading bytes (and, in 1!name, the ID) into `head` first.
// Gives false at the end of the file, as its size stood when it was opened.
bool read_some(SetStream& stream, unsigned char* head, size_t head_bytes)
{
    const int f = stream.file;
    if (stream.unread[f] == 0) return false;
    iovec parts[2];
    int count = 0;
    if (stream.at_file_start) parts[count++] = {head, head_bytes};
    parts[count++] = {stream.window + stream.size, kWindowBytes - stream.size};
    ssize_t got;
    do got = readv(SET_FILES[f], parts, count);
    while (got < 0 && errno == EINTR);
    if (got < 0) unreadable(stream.names[f], errno);
    const size_t read = size_t(got);
    stream.unread[f] -= read < stream.unread[f] ? read : stream.unread[f];
    if (read == 0) {
        stream.unread[f] = 0;  // shorter than it was when opened: it ends here
        return false;
    }
    if (!stream.at_file_start) {
        stream.size += read;
        return true;
    }
    if (read < head_bytes) return read_some(stream, head + read, head_bytes - read);
    stream.at_file_start = false;
    stream.size += read - head_bytes;
    return true;
}

}  // namespace

std::string set_file_name(const std::string& base_name, char digit, bool in_front)
{
    const std::string prefix = std::string(1, digit) + "!";
    size_t slash = base_name.rfind('/');
    if (in_front || slash == std::string::npos) return prefix + base_name;
    return base_name.substr(0, slash + 1) + prefix + base_name.substr(slash + 1);
}

void open_set(const std::string& base_name, SetStream& stream)
{
    for (int f = 0; f < 4; f++) {
        SET_FILES[f] = open_set_file(base_name, char('1' + f), stream.names[f], stream.unread[f]);
        if (SET_FILES[f] < 0) unreadable(stream.names[f], errno);
    }
    stream.file = 0;
    stream.at_file_start = true;
    stream.at = stream.size = 0;
    unsigned char head[kLeadBytes + kIdBytes];
    if (!read_some(stream, head, sizeof head) || stream.at_file_start) {
        std::printf("\nERROR: Unexpected End Of File\n\n");
        fail_run();
    }
    stream.id1 = head[2];
    stream.id2 = head[3];
    std::memset(stream.window + stream.size, 0, kWindowSlack);
    refill(stream);
}

void refill(SetStream& stream)
{
    if (stream.size - stream.at >= kMaxRecordBytes) return;
    // The unread bytes (less than a record) go to the front, and the rest
    // of the window is filled from the files in turn.
    std::memmove(stream.window, stream.window + stream.at, stream.size - stream.at);
    stream.size -= stream.at;
    stream.at = 0;
    unsigned char lead[kLeadBytes];
    while (stream.size < kWindowBytes && stream.file < 4) {
        if (!read_some(stream, lead, sizeof lead)) {
            if (++stream.file < 4) stream.at_file_start = true;
        }
    }
    std::memset(stream.window + stream.size, 0, kWindowSlack);
}

void close_set()
{
    for (int& fd : SET_FILES) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}
