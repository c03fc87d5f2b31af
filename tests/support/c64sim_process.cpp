// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/c64sim_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/run_program.h"

C64simProcess::C64simProcess(const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::string program = kit_program("c64sim");
        std::vector<char*> argv = {program.data()};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    out = fdopen(fds[0], "r");
}

C64simProcess::~C64simProcess()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (out) std::fclose(out);
}

bool C64simProcess::cable_ready()
{
    char line[512] = {0};
    return out && std::fgets(line, sizeof line, out) && std::string(line).rfind("c64sim: cable ready", 0) == 0;
}

int C64simProcess::wait_exit()
{
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    if (out) std::fclose(out);
    out = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
