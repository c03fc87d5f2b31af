// fault_soak [--backups N] [--restores N] [--restarts N] [--fault-rate N] [--seed N]
// Prints the runs, the faults c64sim injected and the images that differed;
// ends with status 1 when any image differed or any run failed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/soak/fault_soak.h"

int main(int argc, char** argv)
{
    SoakPlan plan;
    plan.verbose = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const long v = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--backups") == 0) plan.backups = int(v);
        else if (std::strcmp(argv[i], "--restores") == 0) plan.restores = int(v);
        else if (std::strcmp(argv[i], "--restarts") == 0) plan.restarts = int(v);
        else if (std::strcmp(argv[i], "--fault-rate") == 0) plan.fault_rate = unsigned(v);
        else if (std::strcmp(argv[i], "--seed") == 0) plan.seed = uint32_t(v);
        else {
            std::fprintf(stderr, "fault_soak: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const SoakResult r = run_soak(plan);
    for (const std::string& p : r.problems) std::printf("PROBLEM %s\n", p.c_str());
    std::printf("runs: %d (%d backups, %d restores, %d restarted), faults injected: %ld, images differing: %d, "
                "runs failed: %d\n",
                r.runs, plan.backups, plan.restores, r.restarts, r.faults, r.differing, r.failed);
    return r.differing == 0 && r.failed == 0 ? 0 : 1;
}
