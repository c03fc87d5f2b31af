// SPDX-License-Identifier: GPL-3.0-or-later
// Times two commands in pairs, A then B, N times, each run started afresh
// (a third command may prepare each run, untimed), and prints the median
// wall time of each and the median of the per-pair ratios A/B.
//
//   paired N [--prepare "SH"] -- A ARGS... -- B ARGS...
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

double now_s()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs `argv` with its output to /dev/null; the wall time, or -1 on failure.
double timed_run(std::vector<char*>& argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    const double start = now_s();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = now_s() - start;
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: paired N [--prepare SH] -- A... -- B...\n");
        return 2;
    }
    const int n = std::atoi(argv[1]);
    int i = 2;
    std::string prepare;
    if (std::strcmp(argv[i], "--prepare") == 0) {
        prepare = argv[i + 1];
        i += 2;
    }
    std::vector<char*> a, b;
    std::vector<char*>* into = nullptr;
    for (; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0) {
            into = into == nullptr ? &a : &b;
            continue;
        }
        if (into) into->push_back(argv[i]);
    }
    a.push_back(nullptr);
    b.push_back(nullptr);
    std::vector<double> ta, tb, ratio;
    for (int k = 0; k < n; k++) {
        if (!prepare.empty() && std::system(prepare.c_str()) != 0) return 1;
        const double x = timed_run(a);
        if (!prepare.empty() && std::system(prepare.c_str()) != 0) return 1;
        const double y = timed_run(b);
        if (x < 0 || y < 0) {
            std::fprintf(stderr, "paired: %s failed\n", x < 0 ? a[0] : b[0]);
            return 1;
        }
        ta.push_back(x);
        tb.push_back(y);
        ratio.push_back(x / y);
    }
    std::printf("%-10s median %8.3f ms   %-10s median %8.3f ms   median ratio %.2f (%d pairs)\n", a[0],
                median(ta) * 1e3, b[0], median(tb) * 1e3, median(ratio), n);
    return 0;
}
