// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabulo/dirfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

FILE* refuse(int fd, CopyRefusal reason, CopyRefusal& why)
{
    if (fd >= 0) close(fd);
    why = reason;
    return nullptr;
}

}  // namespace

FILE* open_copy_file(const char* name, CopyRefusal& why)
{
    why = CopyRefusal::none;
    const int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // O_NOFOLLOW fails a symbolic link (even one that leads nowhere)
        // with ELOOP; a FIFO without a reader fails a non-blocking open for
        // writing with ENXIO.
        if (errno == ELOOP) return refuse(fd, CopyRefusal::symbolic_link, why);
        if (errno == ENXIO) return refuse(fd, CopyRefusal::not_regular, why);
        return refuse(fd, CopyRefusal::open_failed, why);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return refuse(fd, CopyRefusal::open_failed, why);
    if (!S_ISREG(st.st_mode)) return refuse(fd, CopyRefusal::not_regular, why);
    if (st.st_uid != geteuid()) return refuse(fd, CopyRefusal::not_owned, why);
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    FILE* stream = fdopen(fd, "a");
    if (!stream) {
        const int saved = errno;
        close(fd);
        errno = saved;
        why = CopyRefusal::open_failed;
    }
    return stream;
}
