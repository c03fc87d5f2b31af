// SPDX-License-Identifier: GPL-3.0-or-later
// Times full backups and full restores over the virtual cable against the
// simulator's far end (no sector delay), with the transfer tool's own code
// on the test console, and sets them against a floor that no transfer can
// beat: the protocol's 1 ms pauses that the link took on the wall clock
// (none against the simulator's far end, which says when it has taken each
// write in and makes no glitches: the pauses of a real cable, one sync pass
// of 33, one after every block the PC sends and one before every block it
// receives, are shown beside them) plus the nibble handshakes the exchange
// needs at the cost of the fastest bare handshake of the run. Bare
// handshakes, on the same kind of cable against a far end that only echoes,
// are timed in short bursts between every pair of the cores the bench may
// use, before every transfer and after the last, so the floor sees the
// machine as the transfers do, wherever the scheduler puts their two ends. Oversleeps and extra
// synchronisations are the transfer's own cost: they are shown beside it,
// never added to the floor.
//
// On one core every handshake waits for the other end to be scheduled, so
// the floor says nothing there: the line gives the figures without a ratio.
//
// Built twice: transfer_bench_inprocess runs the far end on a thread of its
// own process, transfer_bench_process runs c64sim as a separate process on a
// cable file, started afresh for each transfer (the port finds the new cable
// at its next synchronisation pass). Both print one line per operation.
//
//   transfer_bench_inprocess backup|restore [ROUNDS]
//   transfer_bench_process backup|restore [ROUNDS]        (5 rounds by default)
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "cable/cable.h"
#include "image/d64_builder.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "platform/port.h"
#include "tests/support/run_program.h"
#include "tests/support/test_console.h"
#include "vorlink/operations.h"
#ifdef BENCH_IN_PROCESS
#include "tests/support/far_end_thread.h"
#include "tests/support/test_cable.h"
#endif

namespace {

double now_s()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double cpu_s()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The pauses the link took in this transfer, as long as each really took.
double pause_seconds = 0;
int pause_count = 0;

}  // namespace

// The link's pauses go through here (the program is linked with
// --wrap for delay_ms): the platform's own wait, timed.
extern "C" void __real__Z8delay_msi(int ms);
extern "C" void __wrap__Z8delay_msi(int ms)
{
    const double start = now_s();
    __real__Z8delay_msi(ms);
    pause_seconds += now_s() - start;
    pause_count++;
}

namespace {

constexpr double kPauseSeconds = 1e-3;  // the link's nominal pause
constexpr int kSyncPausePerPass = 33;  // a synchronisation pass: 32 sweep values and the confirmation

std::vector<uint8_t> bench_disk()
{
    D64Builder b("BENCH DISK", "BD");
    b.add_file("PROGRAM", kFilePrg, 40);
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        if (t == kDirectoryTrack) continue;
        for (int s = 0; s < calcsectors(t); s++) {
            uint8_t* data = b.sector(t, s);
            for (int i = 0; i < kSectorBytes; i++) data[i] = uint8_t(t * 13 + s * 7 + i);
        }
    }
    return b.image();
}

// What a transfer needs at the least, with no block repeated and no extra
// synchronisation.
struct Exchange {
    long pauses;      // one sync pass, one pause after every block the PC sends,
                      // and one before every block the C64 sends (its first
                      // nibble counts once the lines have held it that long)
    long handshakes;  // nibble handshakes
};

// Nibble handshakes of an exchange: two per byte, and at least two per
// block for the turnarounds of the line (one to send, one to take the reply
// or give it). A block of n bytes moves n + 2 bytes (the check byte and the
// reply).
long handshakes(long blocks_of_1, long blocks_of_261)
{
    const long bytes = blocks_of_1 * 3 + blocks_of_261 * 263;
    return 2 * bytes + 2 * (blocks_of_1 + blocks_of_261);
}

// Backup: 'S' and 35 go-on bytes out, 683 records and 2 ID bytes in.
const Exchange kBackup{kSyncPausePerPass + 36 + 2 + kTotalSectors, handshakes(36 + 2, kTotalSectors)};
// Restore: 'M', the ID and 35 go-on bytes out, 683 records out, 35 write
// statuses in.
const Exchange kRestore{kSyncPausePerPass + 38 + kTotalSectors + 35, handshakes(38 + 35, kTotalSectors)};

// A far end that does nothing but echo, spinning on the data register with
// a core of its own: a handshake against it costs the cable alone, the
// least any far end can take. It runs until `stop` is set or, in a child
// process (`stop` null), until it is killed or its parent has gone.
void echo_far_end(CableRegisters* cable, std::atomic<bool>* stop)
{
    uint32_t seen = ~0u;  // answers what the lines show already
    for (unsigned spins = 1;; spins++) {
        const uint32_t d = cable->data.load();
        if (d != seen) {
            seen = d;
            cable_far_write(cable, uint8_t((data_lines(d) ^ 0x0F) << 3));
            continue;
        }
        if (spins % 4096 == 0 && (stop ? stop->load() : getppid() == 1)) return;
    }
}

// The fastest mean handshake of a few short bursts on `cable`, in seconds.
// A burst that a busy core holds up is given up early: it could not be the
// fastest, and a loaded machine must not hold the bench up.
double fastest_burst_seconds(CableRegisters* cable)
{
    constexpr int kBursts = 3;
    constexpr int kRounds = 500;
    constexpr double kBurstBudget = 2e-3;
    double fastest = 1;
    for (int burst = 0; burst < kBursts; burst++) {
        const double start = now_s();
        int i = 0;
        for (; i < kRounds; i++) {
            const uint8_t v = uint8_t(((i & 1) << 4) | (i & 0x0F));
            const uint8_t want = uint8_t((v ^ 0x0F) << 3);
            cable_pc_write(cable, v);
            // The status register read straight, spinning: the least any
            // reader can take. (The port's own reads decide once, on their
            // first long wait, whether to sleep soon, by the cores allowed;
            // this loop runs pinned to one core and must not decide that.)
            while ((cable->status.load() & 0xF8) != want) {
            }
            if (i % 64 == 63 && now_s() - start > kBurstBudget) break;
        }
        if (i == kRounds) fastest = std::min(fastest, (now_s() - start) / kRounds);
    }
    return fastest;
}

cpu_set_t one_cpu(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return set;
}

#ifdef BENCH_IN_PROCESS
// Bare handshakes with this thread on `pc_cpu` and the echoing far end on a
// thread on `far_cpu`.
double bare_handshake_between(int pc_cpu, int far_cpu)
{
    CableRegisters cable;
    cable_init(&cable, "native");
    std::atomic<bool> stop{false};
    std::thread far([&] {
        const cpu_set_t set = one_cpu(far_cpu);
        sched_setaffinity(0, sizeof set, &set);
        echo_far_end(&cable, &stop);
    });
    const cpu_set_t set = one_cpu(pc_cpu);
    sched_setaffinity(0, sizeof set, &set);
    const double t = fastest_burst_seconds(&cable);
    stop.store(true);
    far.join();
    return t;
}
#else
// Bare handshakes with this process on `pc_cpu` and the echoing far end, a
// child process on a shared cable, on `far_cpu`.
double bare_handshake_between(int pc_cpu, int far_cpu)
{
    auto* cable = static_cast<CableRegisters*>(
        mmap(nullptr, sizeof(CableRegisters), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    cable_init(cable, "native");
    const pid_t child = fork();
    if (child == 0) {
        const cpu_set_t set = one_cpu(far_cpu);
        sched_setaffinity(0, sizeof set, &set);
        echo_far_end(cable, nullptr);
        _exit(0);
    }
    const cpu_set_t set = one_cpu(pc_cpu);
    sched_setaffinity(0, sizeof set, &set);
    const double t = fastest_burst_seconds(cable);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    munmap(cable, sizeof(CableRegisters));
    return t;
}
#endif

// The fastest bare handshake between any two of the cores the bench may
// use: wherever the scheduler puts the two ends of a transfer, no handshake
// of theirs can be faster. The bench's own cores are given back afterwards.
// On one core there is no pair, and no floor.
double measure_bare_handshake()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    double fastest = 1;
    for (size_t a = 0; a < cpus.size(); a++)
        for (size_t b = a + 1; b < cpus.size(); b++)
            fastest = std::min(fastest, bare_handshake_between(cpus[a], cpus[b]));
    sched_setaffinity(0, sizeof allowed, &allowed);
    return fastest;
}

// Keys for the program's prompts, handed over when it waits for one.
std::vector<std::string> key_steps;
size_t next_step = 0;

void feed_on_wait(std::vector<std::string> steps)
{
    key_steps = std::move(steps);
    next_step = 0;
    test_console_set_empty_read_hook([] {
        test_console_feed_keys(next_step < key_steps.size() ? key_steps[next_step++] : " ");
        return true;
    });
}

struct Timing {
    double wall = 0, cpu = 0, pauses = 0;
    int pause_count = 0;
    unsigned pc_sleeps = 0;  // waits on the cable in which the PC fell asleep
};

// Synchronises and runs one operation; the file prompt and the closing
// summary are answered without delay.
Timing run_operation(bool backup, const std::string& base)
{
    test_console_reset();
    feed_on_wait(backup ? std::vector<std::string>{base + "\r"} : std::vector<std::string>{base + "\r", " "});
    pause_seconds = 0;
    pause_count = 0;
    const unsigned sleeps0 = cable_pc_sleeps();
    const double wall0 = now_s(), cpu0 = cpu_s();
    Joyconnection joy(port_lpt_base(1));
    joy.init();
    const int result = backup ? getdisk(joy) : putdisk(joy);
    Timing t{now_s() - wall0, cpu_s() - cpu0, pause_seconds, pause_count, cable_pc_sleeps() - sleeps0};
    if (result != 0) std::fprintf(stderr, "transfer bench: the %s ended with %d\n", backup ? "backup" : "restore", result);
    return t;
}

#ifdef BENCH_IN_PROCESS
Timing timed_transfer(bool backup, const std::vector<uint8_t>& in_drive, const std::string& base, const TempDir&)
{
    test_cable_reset();
    FarEndThread far(in_drive);
    return run_operation(backup, base);
}
#else
// A fresh c64sim on a fresh cable file for each transfer.
Timing timed_transfer(bool backup, const std::vector<uint8_t>& in_drive, const std::string& base, const TempDir& dir)
{
    const std::string cable = dir.file("cable");
    const std::string drive = dir.file("drive.d64");
    setenv("VORLINK_CABLE", cable.c_str(), 1);
    write_file(drive, std::string(in_drive.begin(), in_drive.end()));
    unlink(cable.c_str());
    const pid_t sim = fork();
    if (sim == 0) {
        const std::string program = kit_program("c64sim");
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execl(program.c_str(), program.c_str(), "--cable", cable.c_str(), "--disk", drive.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int wait = 0; wait < 500 && access(cable.c_str(), F_OK) != 0; wait++) usleep(10000);
    const Timing t = run_operation(backup, base);
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    return t;
}
#endif

int cores_allowed()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void report(const char* op, const std::vector<Timing>& runs, const Exchange& exchange, double bare)
{
    std::vector<double> walls;
    for (const Timing& t : runs) walls.push_back(t.wall);
    std::sort(walls.begin(), walls.end());
    const double fastest = walls.front(), median = walls[walls.size() / 2];
    // The other figures are those of the median run.
    const Timing* mid = &runs.front();
    for (const Timing& t : runs)
        if (t.wall == median) mid = &t;
    const double oversleep = mid->pauses - mid->pause_count * kPauseSeconds;
#ifdef BENCH_IN_PROCESS
    const char* mode = "in-process";
#else
    const char* mode = "processes";
#endif
    std::printf("%-10s %-8s wall %6.3f s (median of %zu, fastest %6.3f s)  pc cpu %6.3f s  pauses %4d (a real cable %4ld), "
                "oversleep %5.1f ms  pc sleeps %5u  ",
                mode, op, median, runs.size(), fastest, mid->cpu, mid->pause_count, exchange.pauses, oversleep * 1e3,
                mid->pc_sleeps);
    if (cores_allowed() < 2) {
        // Every handshake here is a context switch: no floor to set it against.
        std::printf("one core: %5.2f us a handshake beyond the pauses\n",
                    (median - double(mid->pause_count) * kPauseSeconds) / double(exchange.handshakes) * 1e6);
    } else {
        const double floor = double(mid->pause_count) * kPauseSeconds + double(exchange.handshakes) * bare;
        std::printf("handshakes %ld x %4.0f ns  floor %6.3f s  ratio %5.2f (fastest %5.2f)\n", exchange.handshakes,
                    bare * 1e9, floor, median / floor, fastest / floor);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool backup = argc > 1 && std::string(argv[1]) == "backup";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (argc < 2 || argc > 3 || (!backup && std::string(argv[1]) != "restore") || rounds < 1) {
        std::fprintf(stderr, "usage: %s backup|restore [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> disk = bench_disk();
    const std::vector<uint8_t> in_drive = backup ? disk : D64Builder("BLANK", "BL").image();
    TempDir dir;
    write_file(dir.file("IMAGE.D64"), std::string(disk.begin(), disk.end()));

    // Bare handshakes before every transfer and after the last; the floor
    // takes the fastest of them all.
    double bare = measure_bare_handshake();
    std::vector<Timing> runs;
    for (int round = 0; round < rounds; round++) {
        const std::string base = dir.file(backup ? "COPY" + std::to_string(round) : "IMAGE");
        runs.push_back(timed_transfer(backup, in_drive, base, dir));
        bare = std::min(bare, measure_bare_handshake());
    }
    report(argv[1], runs, backup ? kBackup : kRestore, bare);
    return 0;
}
