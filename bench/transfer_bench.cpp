// Times a full backup and a full restore over the virtual cable against the
// simulator's far end (no sector delay), with the transfer tool's own code
// on the test console, and sets each against the protocol's floor on the
// same run: its 1 ms pauses, each counted as long as it really took, plus
// the bare nibble handshakes the exchange needs, timed on the same kind of
// cable against a far end that only echoes.
//
// Built twice: transfer_bench_inprocess runs the far end on a thread of its
// own process, transfer_bench_process runs c64sim as a separate process on a
// cable file. Both print one line per operation.
//
//   transfer_bench_inprocess backup|restore     transfer_bench_process backup|restore
//
// One operation per run: the PC's port keeps the cable it first opened, so
// each run of c64sim gets a program of its own.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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

// The pauses the link took in this run, as long as each really took.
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

// Nibble handshakes of an exchange: two per byte, one per turnaround of the
// line (two per block: one to send, one to take the reply or give it).
// A block of n bytes moves n + 2 bytes (the check byte and the reply).
long handshakes(long blocks_of_1, long blocks_of_261)
{
    const long bytes = blocks_of_1 * 3 + blocks_of_261 * 263;
    return 2 * bytes + 2 * (blocks_of_1 + blocks_of_261);
}
// Backup: 'S' and 35 go-on bytes out, 683 records and 2 ID bytes in.
const long kBackupHandshakes = handshakes(36 + 2, kTotalSectors);
// Restore: 'M', the ID and 35 go-on bytes out, 683 records out, 35 write
// statuses in.
const long kRestoreHandshakes = handshakes(38 + 35, kTotalSectors);

// One handshake on a fresh cable against a far end that does nothing but
// echo: the cost of the cable itself, in seconds.
void echo_far_end(CableRegisters* cable, std::atomic<bool>* stop)
{
    uint32_t seen = ~0u;  // answers what the lines show already
    while (!stop || !stop->load()) {
        const uint32_t d = cable_far_wait(cable, seen, 100);
        if (d == seen) {
            if (!stop && getppid() == 1) return;
            continue;
        }
        seen = d;
        cable_far_write(cable, uint8_t((data_lines(d) ^ 0x0F) << 3));
    }
}

double bare_handshake_seconds(CableRegisters* cable)
{
    constexpr int kRounds = 200000;
    const double start = now_s();
    for (int i = 0; i < kRounds; i++) {
        const uint8_t v = uint8_t(((i & 1) << 4) | (i & 0x0F));
        const uint8_t want = uint8_t((v ^ 0x0F) << 3);
        cable_pc_write(cable, v);
        while ((cable_pc_read(cable) & 0xF8) != want) {
        }
    }
    return (now_s() - start) / kRounds;
}

#ifdef BENCH_IN_PROCESS
double measure_bare_handshake()
{
    CableRegisters cable;
    cable_init(&cable, "native");
    std::atomic<bool> stop{false};
    std::thread far([&] { echo_far_end(&cable, &stop); });
    const double t = bare_handshake_seconds(&cable);
    stop.store(true);
    far.join();
    return t;
}
#else
double measure_bare_handshake()
{
    auto* cable = static_cast<CableRegisters*>(
        mmap(nullptr, sizeof(CableRegisters), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    cable_init(cable, "native");
    const pid_t child = fork();
    if (child == 0) {
        echo_far_end(cable, nullptr);
        _exit(0);
    }
    const double t = bare_handshake_seconds(cable);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    munmap(cable, sizeof(CableRegisters));
    return t;
}
#endif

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
};

// Synchronises and runs one operation; the file prompt and the closing
// summary are answered without delay.
Timing run_operation(bool backup, const std::string& base)
{
    test_console_reset();
    feed_on_wait(backup ? std::vector<std::string>{base + "\r"} : std::vector<std::string>{base + "\r", " "});
    pause_seconds = 0;
    pause_count = 0;
    const double wall0 = now_s(), cpu0 = cpu_s();
    Joyconnection joy(port_lpt_base(1));
    joy.init();
    const int result = backup ? getdisk(joy) : putdisk(joy);
    Timing t{now_s() - wall0, cpu_s() - cpu0, pause_seconds, pause_count};
    if (result != 0) std::fprintf(stderr, "transfer bench: the %s ended with %d\n", backup ? "backup" : "restore", result);
    return t;
}

void report(const char* mode, const char* op, const Timing& t, long shakes, double bare)
{
    const double floor = t.pauses + double(shakes) * bare;
    std::printf("%-10s %-8s wall %7.3f s  pc cpu %7.3f s  pauses %4d = %6.3f s  handshakes %ld x %5.0f ns  "
                "floor %6.3f s  ratio %5.2f\n",
                mode, op, t.wall, t.cpu, t.pause_count, t.pauses, shakes, bare * 1e9, floor, t.wall / floor);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool backup = argc > 1 && std::string(argv[1]) == "backup";
    if (argc != 2 || (!backup && std::string(argv[1]) != "restore")) {
        std::fprintf(stderr, "usage: %s backup|restore\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> disk = bench_disk();
    const std::vector<uint8_t> in_drive = backup ? disk : D64Builder("BLANK", "BL").image();
    TempDir dir;
    write_file(dir.file("IMAGE.D64"), std::string(disk.begin(), disk.end()));
    const double bare = measure_bare_handshake();
    const long shakes = backup ? kBackupHandshakes : kRestoreHandshakes;
    const std::string base = dir.file(backup ? "COPY" : "IMAGE");
#ifdef BENCH_IN_PROCESS
    test_cable_reset();
    FarEndThread far(in_drive);
    report("in-process", argv[1], run_operation(backup, base), shakes, bare);
#else
    const std::string cable = dir.file("cable");
    const std::string drive = dir.file("drive.d64");
    setenv("VORLINK_CABLE", cable.c_str(), 1);
    write_file(drive, std::string(in_drive.begin(), in_drive.end()));
    const pid_t sim = fork();
    if (sim == 0) {
        const std::string program = kit_program("c64sim");
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execl(program.c_str(), program.c_str(), "--cable", cable.c_str(), "--disk", drive.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int wait = 0; wait < 500 && access(cable.c_str(), F_OK) != 0; wait++) usleep(10000);
    report("processes", argv[1], run_operation(backup, base), shakes, bare);
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
#endif
    return 0;
}
