// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cleanup_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

constexpr int kMaxFiles = 8;
constexpr int kMaxPath = 4096;

// A slot is in use while its first byte is not 0. The path is written before
// the flag is raised, so a signal in between sees either nothing or a whole
// path.
struct Slot {
    char path[kMaxPath];
    volatile sig_atomic_t used;
};
Slot slots[kMaxFiles];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_ending_signal(int sig)
{
    int saved = errno;
    cleanup_remove_all();
    signal(sig, SIG_DFL);
    errno = saved;
    raise(sig);
}

}  // namespace

bool cleanup_add(const char* path)
{
    size_t length = std::strlen(path);
    if (length >= kMaxPath) return false;
    for (Slot& slot : slots) {
        if (slot.used) continue;
        std::memcpy(slot.path, path, length + 1);
        slot.used = 1;
        return true;
    }
    return false;
}

void cleanup_forget(const char* path)
{
    for (Slot& slot : slots)
        if (slot.used && std::strcmp(slot.path, path) == 0) slot.used = 0;
}

void cleanup_remove_all()
{
    for (Slot& slot : slots) {
        if (!slot.used) continue;
        unlink(slot.path);
        slot.used = 0;
    }
}

void cleanup_install_signal_handlers()
{
    for (int sig : kEndingSignals) {
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        sigemptyset(&action.sa_mask);
        for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
        sigaction(sig, &action, nullptr);
    }
}

int rename_no_replace(const char* from, const char* to)
{
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without renameat2's flag: a hard link fails on a taken
    // name just the same, then the temporary name goes.
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}
