// SPDX-License-Identifier: GPL-3.0-or-later
// c64sim as a child process with its standard output on a pipe: the first
// line it prints says the cable is ready. A run still going when the object
// goes is ended (SIGTERM) and waited for.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

struct C64simProcess {
    pid_t pid = -1;
    FILE* out = nullptr;

    explicit C64simProcess(const std::vector<std::string>& args);
    ~C64simProcess();
    C64simProcess(const C64simProcess&) = delete;
    C64simProcess& operator=(const C64simProcess&) = delete;

    // Its first line is "c64sim: cable ready...".
    bool cable_ready();
    // Waits for the run to end: its exit status, or 128 + the signal.
    int wait_exit();
};
