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

// Reads up to `head_bytes` into `head`, then up to `room` bytes into `to`,
// stopping at the file's size as it stood when it was opened; gives the
// number of bytes that reached `to` (the head may come short), -1 on error.
ssize_t read_file(int fd, size_t file_size, unsigned char* head, size_t head_bytes, unsigned char* to,
                  size_t room, size_t& head_got)
{
    size_t want = file_size < head_bytes + room ? file_size : head_bytes + room;
    size_t got = 0;
    while (got < want) {
        iovec parts[2];
        int count = 0;
        if (got < head_bytes) parts[count++] = {head + got, head_bytes - got};
        const size_t body = got > head_bytes ? got - head_bytes : 0;
        parts[count++] = {to + body, room - body};
        ssize_t r = readv(fd, parts, count);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += size_t(r);
    }
    head_got = got < head_bytes ? got : head_bytes;
    return ssize_t(got - head_got);
}

}  // namespace

std::string set_file_name(const std::string& base_name, char digit, bool in_front)
{
    const std::string prefix = std::string(1, digit) + "!";
    size_t slash = base_name.rfind('/');
    if (in_front || slash == std::string::npos) return prefix + base_name;
    return base_name.substr(0, slash + 1) + prefix + base_name.substr(slash + 1);
}

void read_set(const std::string& base_name, SetStream& stream)
{
    stream.size = 0;
    stream.id1 = stream.id2 = 0;
    for (char digit = '1'; digit <= '4'; digit++) {
        std::string infile;
        size_t file_size = 0;
        int fd = open_set_file(base_name, digit, infile, file_size);
        if (fd < 0) unreadable(infile, errno);
        unsigned char head[kLeadBytes + kIdBytes];
        const size_t head_bytes = digit == '1' ? kLeadBytes + kIdBytes : kLeadBytes;
        size_t head_got = 0;
        ssize_t got = read_file(fd, file_size, head, head_bytes, stream.bytes + stream.size,
                                kMaxStreamBytes - stream.size, head_got);
        int error = errno;
        close(fd);
        if (got < 0) unreadable(infile, error);
        if (head_got < head_bytes && digit == '1') {
            std::printf("\nERROR: Unexpected End Of File\n\n");
            fail_run();
        }
        if (digit == '1') {
            stream.id1 = head[2];
            stream.id2 = head[3];
        }
        stream.size += size_t(got);
    }
}
