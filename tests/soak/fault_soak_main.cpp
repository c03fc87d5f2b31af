// SPDX-License-Identifier: GPL-3.0-or-later
// fault_soak [--far-end native|vorlink64|both] [--backups N] [--restores N] [--restarts N]
//            [--fault-rate N] [--seed N]
// Prints the runs, the faults c64sim injected and the images that differed;
// ends with status 1 when any image differed or any run failed. By default
// both far ends are soaked in turn: the built-in one with its block faults,
// then vorlink64 at the C64's real clock on a glitching cable.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/soak/fault_soak.h"

namespace {

bool soak(const SoakPlan& plan, const char* name)
{
    std::printf("-- %s\n", name);
    std::fflush(stdout);
    const SoakResult r = run_soak(plan);
    for (const std::string& p : r.problems) std::printf("PROBLEM %s\n", p.c_str());
    std::printf("%s: runs: %d (%d backups, %d restores, %d restarted), faults injected: %ld, images differing: %d, "
                "runs failed: %d\n",
                name, r.runs, plan.backups, plan.restores, r.restarts, r.faults, r.differing, r.failed);
    std::fflush(stdout);
    return r.differing == 0 && r.failed == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    SoakPlan plan;
    plan.verbose = true;
    const char* far_end = "both";
    for (int i = 1; i + 1 < argc; i += 2) {
        const long v = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--backups") == 0) plan.backups = int(v);
        else if (std::strcmp(argv[i], "--restores") == 0) plan.restores = int(v);
        else if (std::strcmp(argv[i], "--restarts") == 0) plan.restarts = int(v);
        else if (std::strcmp(argv[i], "--fault-rate") == 0) plan.fault_rate = unsigned(v);
        else if (std::strcmp(argv[i], "--seed") == 0) plan.seed = uint32_t(v);
        else if (std::strcmp(argv[i], "--far-end") == 0) far_end = argv[i + 1];
        else {
            std::fprintf(stderr, "fault_soak: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const bool native = std::strcmp(far_end, "native") == 0 || std::strcmp(far_end, "both") == 0;
    const bool emulated = std::strcmp(far_end, "vorlink64") == 0 || std::strcmp(far_end, "both") == 0;
    if (!native && !emulated) {
        std::fprintf(stderr, "fault_soak: --far-end is native, vorlink64 or both\n");
        return 2;
    }
    bool ok = true;
    if (native) ok = soak(plan, "built-in far end, block faults") && ok;
    if (emulated) {
        plan.vorlink64 = true;
        ok = soak(plan, "vorlink64 at the real clock, glitches") && ok;
    }
    return ok ? 0 : 1;
}
