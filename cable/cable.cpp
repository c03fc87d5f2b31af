// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/cable.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Plain reads of an unchanged register after which they are taken for a wait
// (see cable_pc_read).
constexpr int kReadsBeforeWaiting = 200;
// With a core of its own for each end, a peer's answer to a nibble takes a
// few microseconds, and a sleep costs a wake-up of tens of microseconds per
// nibble; so a reader spins on an unchanged register for up to this long
// before it sleeps. But spinning pays only while the peer runs meanwhile: on
// a machine whose cores are all busy the peer waits for a core, and every
// microsecond spun holds it off. So each reader learns how long to spin from
// its own last waits (see SpinWindow), and on a single core never spins.
constexpr int64_t kLongestSpinNs = 2000000;
// A spin pays when the peer answers within this long: about what a sleep and
// its wake-up would have cost. A later answer came while the reader kept a
// core busy for nothing much, which is what happens when the peer has to wait
// for a core: such waits count against spinning, as waits that outlast the
// window do.
constexpr int64_t kQuickAnswerNs = 50000;
// Against a far end at the real clock a quick answer is one within more than
// a C64's nibble handshake at that clock (vorlink64's some 50 us), so that a
// peer which answers at that pace keeps its reader spinning, as a real PC
// polls its port. At full speed the shorter figures keep two ends that share
// a core from spinning for each other.
constexpr int64_t kRealClockQuickAnswerNs = 100000;
// A reader whose spins no longer pay sleeps at once, but tries a short spin
// once in this many waits, to find out when the peer runs beside it again.
constexpr unsigned kWaitsPerProbe = 32;
constexpr unsigned kMostWaitsPerProbe = 4096;
constexpr int64_t kProbeSpinNs = 20000;
// Against a far end at the real clock a probe lasts long enough to see one
// such handshake answered.
constexpr int64_t kRealClockProbeSpinNs = 100000;
// A spinning reader that finds this much time between two looks at the clock
// (a few microseconds of reads apart) was off its core meanwhile: longer than
// an interrupt takes, shorter than the time slice of another task.
constexpr int64_t kLostTheCoreNs = 200000;
// The clock is looked at once in this many reads while spinning.
constexpr int kReadsPerClockLook = 32;
// A sleeper wakes at least this often, so that nothing depends on a wake-up.
constexpr int kSleepSliceMs = 20;

uint32_t* futex_word(std::atomic<uint32_t>& a) { return reinterpret_cast<uint32_t*>(&a); }

void futex_sleep(std::atomic<uint32_t>& word, uint32_t seen, std::atomic<uint32_t>& sleepers, int timeout_ms)
{
    timespec ts{timeout_ms / 1000, long(timeout_ms % 1000) * 1000000L};
    sleepers.fetch_add(1);
    if (word.load() == seen) syscall(SYS_futex, futex_word(word), FUTEX_WAIT, seen, &ts, nullptr, 0);
    sleepers.fetch_sub(1);
}

void futex_sleep_ns(std::atomic<uint32_t>& word, uint32_t seen, std::atomic<uint32_t>& sleepers, int64_t ns)
{
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    sleepers.fetch_add(1);
    if (word.load() == seen) syscall(SYS_futex, futex_word(word), FUTEX_WAIT, seen, &ts, nullptr, 0);
    sleepers.fetch_sub(1);
}

void futex_wake_all(std::atomic<uint32_t>& word, std::atomic<uint32_t>& sleepers)
{
    if (sleepers.load() != 0) syscall(SYS_futex, futex_word(word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// True when this process may run on two cores or more, so that the peer can
// answer while a reader spins.
bool beside_the_peer()
{
    static const bool two_or_more = [] {
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
        return CPU_COUNT(&allowed) >= 2;
    }();
    return two_or_more;
}

// How long one reader spins before it sleeps, from how its last waits went.
// A wait that the peer answered quickly while the reader spun doubles the
// window (up to kLongestSpinNs); any other wait that spun halves it, and below
// kProbeSpinNs it shuts: the reader then sleeps at once, except for a short
// probe now and then. A spin during which the reader lost its core (the
// clock jumped between two looks) shuts the window at once and makes the
// probes rarer, up to one in kMostWaitsPerProbe: the cores are all taken,
// and a spin only keeps someone off one. With a core for each end nearly
// every wait is answered within microseconds and the window stays open.
struct SpinWindow {
    int64_t ns = kLongestSpinNs;
    int64_t quick_ns = kQuickAnswerNs;  // an answer within this long pays
    int64_t probe_ns = kProbeSpinNs;    // the shortest window, and a probe's
    unsigned waits_per_probe = kWaitsPerProbe;
    unsigned shut_waits = 0;  // waits begun since the window shut
};

// One wait's spin.
struct Spin {
    int64_t window_ns = 0;
    int64_t start_ns = 0;
    int64_t last_look_ns = 0;
    bool lost_the_core = false;
};

void spin_begin(Spin& spin, SpinWindow& w)
{
    spin.window_ns = 0;
    if (beside_the_peer()) {
        if (w.ns > 0) spin.window_ns = w.ns;
        else if (++w.shut_waits % w.waits_per_probe == 0) spin.window_ns = w.probe_ns;
    }
    spin.lost_the_core = false;
    spin.start_ns = spin.window_ns > 0 ? monotonic_ns() : 0;
    spin.last_look_ns = spin.start_ns;
}

void spin_wasted(SpinWindow& w, const Spin& spin);

// The window's figures for a peer at the real clock, or at full speed.
void spin_pace(SpinWindow& w, bool real_clock)
{
    w.quick_ns = real_clock ? kRealClockQuickAnswerNs : kQuickAnswerNs;
    w.probe_ns = real_clock ? kRealClockProbeSpinNs : kProbeSpinNs;
}

// The peer answered while the reader spun.
void spin_answered(SpinWindow& w, const Spin& spin)
{
    if (monotonic_ns() - spin.start_ns > w.quick_ns) {
        spin_wasted(w, spin);
        return;
    }
    w.ns = std::min(kLongestSpinNs, std::max(w.probe_ns, w.ns * 2));
    w.waits_per_probe = kWaitsPerProbe;
    w.shut_waits = 0;
}

void spin_wasted(SpinWindow& w, const Spin& spin)
{
    if (spin.lost_the_core) {
        w.ns = 0;
        w.waits_per_probe = std::min(kMostWaitsPerProbe, w.waits_per_probe * 2);
        w.shut_waits = 0;
        return;
    }
    w.ns /= 2;
    if (w.ns < w.probe_ns) w.ns = 0;
}

// One spinning read's pause (the `quiet`-th unchanged one), or false when the
// spin is over: its window has passed or the reader lost its core meanwhile.
// The reader never yields its core while it spins: with every core taken
// that would pass it round the spinning readers, each of which then looks
// answered in time; held, the core is taken from it, which it notices.
bool spin_on(Spin& spin, int quiet)
{
    if (spin.window_ns <= 0) return false;
    if (quiet % kReadsPerClockLook == 0) {
        const int64_t now = monotonic_ns();
        if (now - spin.last_look_ns > kLostTheCoreNs) {
            spin.lost_the_core = true;
            return false;
        }
        spin.last_look_ns = now;
        if (now - spin.start_ns >= spin.window_ns) return false;
    }
    cpu_relax();
    return true;
}

bool looks_like_cable(const CableRegisters* c)
{
    return std::memcmp(c->magic, kCableMagic, sizeof kCableMagic) == 0 && c->version == kCableVersion &&
           c->size == sizeof(CableRegisters);
}

// ---- watching for a cut ----

// The cables mapped now: where, the file behind each (kept open for its
// size) and whether it was cut. A slot is taken with one atomic exchange,
// so the SIGBUS handler always sees whole entries.
constexpr int kMaxMappings = 8;
struct Mapping {
    std::atomic<void*> address{nullptr};
    std::atomic<int> fd{-1};
    std::atomic<bool> cut{false};
};
Mapping mappings[kMaxMappings];
std::atomic<void (*)()> cut_notify{nullptr};
size_t page_size = 4096;
struct sigaction previous_sigbus;

Mapping* mapping_of(const void* address)
{
    for (Mapping& m : mappings)
        if (address && m.address.load() == address) return &m;
    return nullptr;
}

// Blank memory in place of the cut file's page, so that every access from
// now on goes through; then the cut is noted. Async-signal-safe.
void mark_cut(Mapping& m)
{
    void* address = m.address.load();
    mmap(address, page_size, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (!m.cut.exchange(true)) {
        void (*notify)() = cut_notify.load();
        if (notify) notify();
    }
}

void on_sigbus(int sig, siginfo_t* info, void* context)
{
    const char* fault = static_cast<const char*>(info->si_addr);
    for (Mapping& m : mappings) {
        const char* start = static_cast<const char*>(m.address.load());
        if (start && fault >= start && fault < start + page_size) {
            mark_cut(m);
            return;  // the access is made again, on the blank page
        }
    }
    // Not a cable's: as it would have been without us.
    if ((previous_sigbus.sa_flags & SA_SIGINFO) && previous_sigbus.sa_sigaction) {
        previous_sigbus.sa_sigaction(sig, info, context);
    } else if (previous_sigbus.sa_handler != SIG_DFL && previous_sigbus.sa_handler != SIG_IGN) {
        previous_sigbus.sa_handler(sig);
    } else {
        signal(SIGBUS, SIG_DFL);  // the access faults again and ends the program
    }
}

void install_sigbus_handler()
{
    static const bool installed = [] {
        page_size = size_t(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = on_sigbus;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &previous_sigbus) == 0;
    }();
    (void)installed;
}

void watch_mapping(void* address, int fd)
{
    install_sigbus_handler();
    for (Mapping& m : mappings) {
        void* expected = nullptr;
        if (m.address.compare_exchange_strong(expected, address)) {
            m.cut.store(false);
            m.fd.store(fd);
            return;
        }
    }
    close(fd);  // no room to watch it: only the SIGBUS case goes unhandled
}

// Looks at the size of the file behind `cable`, before a wait sleeps: at
// the first such wait and then once in kSizeCheckNs at most, since on a busy
// machine every handshake may sleep and a look costs a system call.
constexpr int64_t kSizeCheckNs = 5000000;

void check_size(const CableRegisters* cable)
{
    Mapping* m = mapping_of(cable);
    if (!m || m->cut.load()) return;
    static thread_local const void* last_cable = nullptr;
    static thread_local int64_t last_ns = 0;
    const int64_t now = monotonic_ns();
    if (last_cable == cable && now - last_ns < kSizeCheckNs) return;
    last_cable = cable;
    last_ns = now;
    struct stat st;
    const int fd = m->fd.load();
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size < off_t(sizeof(CableRegisters))) mark_cut(*m);
}

CableRegisters* map_fd(int fd, std::string& error)
{
    void* p = mmap(nullptr, sizeof(CableRegisters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error = std::string("cannot map the cable: ") + std::strerror(errno);
        return nullptr;
    }
    const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0) watch_mapping(p, kept);
    return static_cast<CableRegisters*>(p);
}

// The PC's back-off state: how long the status register has looked the same.
struct PcReader {
    const CableRegisters* cable = nullptr;
    uint32_t far_writes_seen = 0;
    int quiet_reads = 0;
    Spin spin;                  // this wait's
    bool spin_begun = false;    // this wait's spin has begun
    bool slept = false;         // this wait has slept
    SpinWindow window;
    unsigned sleeps = 0;
};
thread_local PcReader pc_reader;

}  // namespace

void cable_init(CableRegisters* cable, const char* far_end_kind)
{
    std::memcpy(cable->magic, kCableMagic, sizeof kCableMagic);
    cable->version = kCableVersion;
    cable->size = sizeof(CableRegisters);
    cable->data.store(0xFF);
    cable->status.store(0);
    cable->far_writes.store(0);
    cable->pc_sleepers.store(0);
    cable->far_sleepers.store(0);
    cable->far_end_pid.store(uint32_t(getpid()));
    cable->far_flags.store(0);
    cable->far_taken.store(0xFF);
    cable->far_clock_us.store(0);
    cable->pc_pause_sleepers.store(0);
    std::memset(cable->far_end_kind, 0, sizeof cable->far_end_kind);
    std::strncpy(cable->far_end_kind, far_end_kind, sizeof cable->far_end_kind - 1);
}

CableRegisters* cable_create(const std::string& path, const char* far_end_kind, std::string& error)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, sizeof(CableRegisters)) != 0) {
        error = "cannot size " + path + ": " + std::strerror(errno);
        close(fd);
        unlink(path.c_str());
        return nullptr;
    }
    CableRegisters* cable = map_fd(fd, error);
    close(fd);
    if (!cable) {
        unlink(path.c_str());
        return nullptr;
    }
    cable_init(cable, far_end_kind);
    return cable;
}

bool operator==(const CableIdentity& a, const CableIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

bool cable_identity_at(const std::string& path, CableIdentity& identity)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    identity.device = uint64_t(st.st_dev);
    identity.inode = uint64_t(st.st_ino);
    return true;
}

namespace {

bool process_runs(uint32_t pid)
{
    return pid != 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// A name beside `path` that nothing holds yet, created as a fresh cable.
CableRegisters* create_beside(const std::string& path, const char* far_end_kind, std::string& fresh,
                              std::string& error)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        fresh = path + ".new" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        CableRegisters* cable = cable_create(fresh, far_end_kind, error);
        if (cable || errno != EEXIST) return cable;
    }
    return nullptr;
}

}  // namespace

CableRegisters* cable_create_replacing_stale(const std::string& path, const char* far_end_kind, std::string& error)
{
    CableRegisters* cable = cable_create(path, far_end_kind, error);
    if (cable || errno != EEXIST) return cable;
    std::string why;
    CableRegisters* old = cable_open(path, why);
    if (!old) {
        error = "cannot create " + path + ": it exists and is not a cable left by a simulator (" + why + ")";
        return nullptr;
    }
    const uint32_t pid = old->far_end_pid.load();
    cable_unmap(old);
    if (process_runs(pid)) {
        error = "cannot create " + path + ": the simulator that made it still runs (pid " + std::to_string(pid) + ")";
        return nullptr;
    }
    std::string fresh;
    cable = create_beside(path, far_end_kind, fresh, error);
    if (!cable) return nullptr;
    if (rename(fresh.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        cable_unmap(cable);
        unlink(fresh.c_str());
        return nullptr;
    }
    return cable;
}

CableRegisters* cable_open(const std::string& path, std::string& error, CableIdentity* identity)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the cable " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    const char* refusal = nullptr;
    if (fstat(fd, &st) != 0) refusal = "cannot examine it";
    else if (!S_ISREG(st.st_mode)) refusal = "not a regular file";
    else if (st.st_uid != geteuid()) refusal = "it belongs to another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH)) refusal = "others may write to it";
    else if (st.st_size != off_t(sizeof(CableRegisters))) refusal = "it has the wrong size";
    if (refusal) {
        error = path + " is not a cable: " + refusal;
        close(fd);
        return nullptr;
    }
    if (identity) {
        identity->device = uint64_t(st.st_dev);
        identity->inode = uint64_t(st.st_ino);
    }
    CableRegisters* cable = map_fd(fd, error);
    close(fd);
    if (cable && !looks_like_cable(cable)) {
        error = path + " is not a cable: wrong signature";
        cable_unmap(cable);
        return nullptr;
    }
    return cable;
}

void cable_unmap(CableRegisters* cable)
{
    if (!cable) return;
    if (Mapping* m = mapping_of(cable)) {
        const int fd = m->fd.exchange(-1);
        if (fd >= 0) close(fd);
        munmap(cable, sizeof(CableRegisters));
        m->address.store(nullptr);
        return;
    }
    munmap(cable, sizeof(CableRegisters));
}

bool cable_cut(const CableRegisters* cable)
{
    const Mapping* m = mapping_of(cable);
    return m && m->cut.load();
}

void cable_on_cut(void (*notify)())
{
    cut_notify.store(notify);
}

void cable_pc_write(CableRegisters* cable, uint8_t value)
{
    // The PC is the only writer of this word: value and count change in one store.
    const uint32_t before = cable->data.load();
    cable->data.store(((before + 0x100) & ~0xFFu) | value);
    futex_wake_all(cable->data, cable->far_sleepers);
    pc_reader.quiet_reads = 0;
    pc_reader.spin_begun = false;
}

namespace {

// One read of the status register by the PC. A read inside a wait (`polling`)
// spins while this reader's window is open and then sleeps until the far end
// writes; any other read sleeps only after a long run of unchanged readings,
// since its caller may go on without waiting for the far end.
uint8_t pc_read(CableRegisters* cable, bool polling)
{
    PcReader& r = pc_reader;
    uint32_t writes = cable->far_writes.load();
    if (r.cable != cable || writes != r.far_writes_seen) {
        // The far end has written: a wait that ended while spinning paid.
        if (r.cable == cable && r.spin_begun && !r.slept && r.spin.window_ns > 0) spin_answered(r.window, r.spin);
        r.cable = cable;
        r.far_writes_seen = writes;
        r.quiet_reads = 0;
        r.spin_begun = false;
        return uint8_t(cable->status.load());
    }
    // A wait's spin begins with its first unchanged reading inside the wait;
    // plain reads' after a long run of them, when they are plainly a wait.
    ++r.quiet_reads;
    if (!r.spin_begun && (polling || r.quiet_reads > kReadsBeforeWaiting)) {
        r.spin_begun = true;
        r.slept = false;
        spin_pace(r.window, (cable->far_flags.load() & kCableFarRealClock) != 0);
        spin_begin(r.spin, r.window);
    }
    if (!r.spin_begun) {
        cpu_relax();
    } else if (r.slept || !spin_on(r.spin, r.quiet_reads)) {
        if (!r.slept && r.spin.window_ns > 0) spin_wasted(r.window, r.spin);
        r.slept = true;
        check_size(cable);
        futex_sleep(cable->far_writes, writes, cable->pc_sleepers, kSleepSliceMs);
        r.sleeps++;
    }
    return uint8_t(cable->status.load());
}

}  // namespace

uint8_t cable_pc_read(CableRegisters* cable)
{
    return pc_read(cable, false);
}

uint8_t cable_pc_poll(CableRegisters* cable)
{
    return pc_read(cable, true);
}

unsigned cable_pc_sleeps()
{
    return pc_reader.sleeps;
}

namespace {

// A pause or hold spins this long beside the far end before it sleeps: a
// far end that runs takes in a write within microseconds.
constexpr int64_t kPauseSpinNs = 50000;
// A hold sleeps in slices this long: the far end's time runs meanwhile.
constexpr long kHoldSliceNs = 50000;

// Spins until `done` for up to kPauseSpinNs (not at all on a single core)
// or until `deadline_ns`; true when `done`.
template <class Done>
bool spin_until(int64_t deadline_ns, Done done)
{
    if (!beside_the_peer()) return done();
    const int64_t end = std::min(deadline_ns, monotonic_ns() + kPauseSpinNs);
    for (int reads = 0;; reads++) {
        if (done()) return true;
        if (reads % kReadsPerClockLook == 0 && monotonic_ns() >= end) return false;
        cpu_relax();
    }
}

}  // namespace

void cable_pc_pause(CableRegisters* cable)
{
    const uint32_t written = cable->data.load();
    const auto taken = [&] { return cable->far_taken.load() == written; };
    const int64_t deadline = monotonic_ns() + int64_t(kCablePauseUs) * 1000;
    if (spin_until(deadline, taken)) return;
    for (;;) {
        const uint32_t seen = cable->far_taken.load();
        if (seen == written) return;
        const int64_t left = deadline - monotonic_ns();
        if (left <= 0) return;
        timespec ts{0, long(left)};
        cable->pc_pause_sleepers.fetch_add(1);
        if (cable->far_taken.load() == seen)
            syscall(SYS_futex, futex_word(cable->far_taken), FUTEX_WAIT, seen, &ts, nullptr, 0);
        cable->pc_pause_sleepers.fetch_sub(1);
    }
}

void cable_pc_hold(CableRegisters* cable)
{
    const uint32_t flags = cable->far_flags.load();
    if (flags & kCableFarGlitchFree) return;
    const bool keeps_time = flags & kCableFarKeepsTime;
    const int64_t deadline = monotonic_ns() + int64_t(keeps_time ? kCableHoldLongestUs : kCablePauseUs) * 1000;
    // The far end's time from no earlier than the reading being held: it
    // publishes its time before each status write. Compared as a signed
    // difference, since it may go back from a sleep's end to the present.
    const uint32_t from = cable->far_clock_us.load();
    const auto passed = [&] {
        return keeps_time && int32_t(cable->far_clock_us.load() - from) >= int32_t(kCableHoldFarUs);
    };
    if (spin_until(deadline, passed)) return;
    for (;;) {
        if (passed()) return;
        const int64_t left = deadline - monotonic_ns();
        if (left <= 0) return;
        timespec ts{0, std::min(kHoldSliceNs, long(left))};
        nanosleep(&ts, nullptr);
    }
}

uint32_t cable_far_data(const CableRegisters* cable)
{
    return cable->data.load();
}

void cable_far_write(CableRegisters* cable, uint8_t status)
{
    cable->status.store(status);
    cable->far_writes.fetch_add(1);
    futex_wake_all(cable->far_writes, cable->pc_sleepers);
}

void cable_far_flags(CableRegisters* cable, uint32_t flags)
{
    cable->far_flags.store(flags);
}

void cable_far_taken(CableRegisters* cable, uint32_t data)
{
    if (cable->far_taken.load() == data) return;
    cable->far_taken.store(data);
    if (cable->pc_pause_sleepers.load() != 0)
        syscall(SYS_futex, futex_word(cable->far_taken), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

void cable_far_clock(CableRegisters* cable, uint32_t us)
{
    cable->far_clock_us.store(us, std::memory_order_release);
}

uint32_t cable_far_wait(CableRegisters* cable, uint32_t seen, int timeout_ms)
{
    // Back at its wait, the far end has done all it does with `seen`.
    cable_far_taken(cable, seen);
    // Spinning pays only while the PC is busy on the cable: a wait that ended
    // without a write (the PC idle at its menu, or gone) makes the next one
    // sleep at once, so an idle far end costs nothing.
    static thread_local bool pc_was_busy = true;
    static thread_local SpinWindow window;
    Spin spin;
    if (pc_was_busy) spin_begin(spin, window);
    for (int quiet = 1;; quiet++) {
        uint32_t now = cable->data.load();
        if (now != seen) {
            if (quiet > 1 && spin.window_ns > 0) spin_answered(window, spin);
            pc_was_busy = true;
            return now;
        }
        if (!spin_on(spin, quiet)) break;
    }
    if (spin.window_ns > 0) spin_wasted(window, spin);
    check_size(cable);
    futex_sleep(cable->data, seen, cable->far_sleepers, timeout_ms);
    uint32_t now = cable->data.load();
    pc_was_busy = now != seen;
    return now;
}

uint32_t cable_far_wait_until(CableRegisters* cable, uint32_t seen, int64_t deadline_ns)
{
    static thread_local SpinWindow window;
    Spin spin;
    spin_pace(window, true);
    spin_begin(spin, window);
    for (int quiet = 1;; quiet++) {
        const uint32_t now = cable->data.load();
        if (now != seen) {
            if (quiet > 1 && spin.window_ns > 0) spin_answered(window, spin);
            return now;
        }
        if (quiet % kReadsPerClockLook == 0) {
            const int64_t t = monotonic_ns();
            if (t >= deadline_ns) {
                // The far end's time came before the PC's answer: only a spin
                // longer than a quick answer takes tells against spinning.
                if (spin.window_ns > 0 && t - spin.start_ns > window.quick_ns) spin_wasted(window, spin);
                return now;
            }
        }
        if (!spin_on(spin, quiet)) break;
    }
    if (spin.window_ns > 0) spin_wasted(window, spin);
    const int64_t left = deadline_ns - monotonic_ns();
    if (left > 0) {
        check_size(cable);
        futex_sleep_ns(cable->data, seen, cable->far_sleepers, left);
    }
    return cable->data.load();
}
