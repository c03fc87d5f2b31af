// SPDX-License-Identifier: GPL-3.0-or-later
// A thin wrapper of the kernel's ppdev interface: claim the port, write the
// data register, read the status register. The control register is left alone.
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/port_backends.h"

int ppdev_open(int n, bool& missing, std::string& error)
{
    char path[32];
    std::snprintf(path, sizeof path, "/dev/parport%d", n);
    missing = false;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        missing = (e == ENOENT || e == ENODEV || e == ENXIO);
        error = std::string(path) + ": " + std::strerror(e);
        if (e == EACCES || e == EPERM)
            error += " (your user needs read and write access to the device, usually by joining the group that owns it)";
        return -1;
    }
    if (ioctl(fd, PPCLAIM) != 0) {
        error = std::string(path) + ": cannot claim the port: " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

int ppdev_base_address(int n)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/sys/dev/parport/parport%d/base-addr", n);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    long base = 0;
    if (std::fscanf(f, "%li", &base) != 1) base = 0;
    std::fclose(f);
    return base > 0 && base <= 0xFFFF ? int(base) : 0;
}

void ppdev_write_data(int fd, uint8_t value)
{
    unsigned char v = value;
    ioctl(fd, PPWDATA, &v);
}

uint8_t ppdev_read_status(int fd)
{
    unsigned char v = 0;
    ioctl(fd, PPRSTATUS, &v);
    return v;
}
