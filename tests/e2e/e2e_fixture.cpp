// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/e2e/e2e_fixture.h"

#include "image/geometry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

constexpr int kCableTimeoutMs = 10000;
constexpr int kMenuTimeoutMs = 15000;
constexpr int kStopTimeoutMs = 10000;

bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Polls `done` every 20 ms until it holds or `timeout_ms` have gone.
template <typename F>
bool poll_until(F done, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

VorlinkSession::VorlinkSession(const C64SimSetup& setup)
    : cable_(dir_.file("cable")), log_(dir_.file("c64sim.log")), sim_output_(dir_.file("c64sim.out")),
      setup_(setup)
{
    if (!TmuxSession::available()) {
        problem_ = "tmux is not installed";
        return;
    }
    if (!start_c64sim(setup) || !wait_for_cable(kCableTimeoutMs)) return;
    ready_ = start_vorlink();
}

bool VorlinkSession::start_vorlink()
{
    TmuxSession::Options options;
    options.directory = dir_.path();
    options.environment = {"VORLINK_CABLE=" + cable_};
    if (setup_.stall_seconds > 0)
        options.environment.push_back("VORLINK_STALL_SECONDS=" + std::to_string(setup_.stall_seconds));
    // The script's shell becomes vorlink, so its process id is vorlink's.
    std::string command = "echo $$ > " + quoted(dir_.file("vorlink.pid")) + "; exec " + quoted(kit_program("vorlink"));
    for (const std::string& a : setup_.vorlink_args) command += " " + quoted(a);
    terminal_ = std::make_unique<TmuxSession>(command, options);
    if (!terminal_->started()) {
        problem_ = "tmux did not start vorlink";
        return false;
    }
    if (setup_.expect_menu && !wait_for_menu(kMenuTimeoutMs)) {
        problem_ = "vorlink showed no menu:\n" + terminal_->screen();
        return false;
    }
    return true;
}

bool VorlinkSession::restart_vorlink()
{
    const pid_t pid = pid_t(std::atoi(read_file(dir_.file("vorlink.pid")).c_str()));
    if (pid <= 0 || kill(pid, SIGTERM) != 0) {
        problem_ = "no vorlink to end";
        return false;
    }
    if (!terminal_->wait_for_exit(kStopTimeoutMs)) {
        problem_ = "vorlink did not end on SIGTERM:\n" + terminal_->screen();
        return false;
    }
    terminal_.reset();
    return start_vorlink();
}

bool VorlinkSession::start_vorlink_again(const std::vector<std::string>& args)
{
    if (terminal_ && !terminal_->wait_for_exit(kStopTimeoutMs)) {
        problem_ = "vorlink is still running:\n" + terminal_->screen();
        return false;
    }
    terminal_.reset();
    setup_.vorlink_args = args;
    setup_.expect_menu = true;
    return start_vorlink();
}

bool VorlinkSession::restart_c64sim(int signal)
{
    if (sim_pid_ < 0) return false;
    kill(sim_pid_, signal);
    int status = 0;
    waitpid(sim_pid_, &status, 0);
    sim_pid_ = -1;
    C64SimSetup again = setup_;
    again.sector_delay_ms = 0;
    return start_c64sim(again) && wait_for_cable(kCableTimeoutMs);
}

VorlinkSession::~VorlinkSession()
{
    terminal_.reset();
    stop_c64sim();
}

bool VorlinkSession::start_c64sim(const C64SimSetup& setup)
{
    std::vector<std::string> args = {kit_program("c64sim"), "--cable", cable_, "--log", log_,
                                     "--seed", std::to_string(setup.seed)};
    if (!setup.disk.empty()) {
        const bool again = !disk_.empty();  // a restart keeps what the drive holds
        disk_ = dir_.file("drive.d64");
        if (!again) write_file(disk_, std::string(setup.disk.begin(), setup.disk.end()));
        args.insert(args.end(), {"--disk", disk_});
    }
    if (!setup.faults.empty()) args.insert(args.end(), {"--faults", setup.faults});
    if (setup.sector_delay_ms > 0) {
        std::string delay = std::to_string(setup.sector_delay_ms);
        if (setup.sector_delay_blocks > 0) delay += "," + std::to_string(setup.sector_delay_blocks);
        args.insert(args.end(), {"--sector-delay", delay});
    }
    if (!setup.companion_prg.empty()) {
        const std::string program = dir_.file("companion.prg");
        write_file(program, std::string(setup.companion_prg.begin(), setup.companion_prg.end()));
        args.insert(args.end(), {"--companion", program});
    }
    if (setup.screen_file) args.insert(args.end(), {"--screen", dir_.file("c64screen.txt")});
    args.insert(args.end(), setup.c64sim_args.begin(), setup.c64sim_args.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, sim_output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&sim_pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        sim_pid_ = -1;
        problem_ = "cannot start " + args[0];
        return false;
    }
    return true;
}

bool VorlinkSession::wait_for_cable(int timeout_ms)
{
    bool ended = false;
    const bool ready = poll_until(
        [&] {
            if (read_file(sim_output_).find("c64sim: cable ready at") != std::string::npos) return true;
            int status = 0;
            ended = waitpid(sim_pid_, &status, WNOHANG) == sim_pid_;
            if (ended) sim_pid_ = -1;
            return ended;
        },
        timeout_ms);
    if (ready && !ended) return true;
    problem_ = "c64sim did not make its cable: " + read_file(sim_output_);
    return false;
}

bool VorlinkSession::wait_for_menu(int timeout_ms) const
{
    return terminal_ && terminal_->wait_for_text("Please enter your choice :", timeout_ms);
}

bool VorlinkSession::wait_for_log(const std::string& text, int timeout_ms) const
{
    return poll_until([&] { return contains(log_lines(), text); }, timeout_ms);
}

bool VorlinkSession::wait_for_log_count(const std::string& text, int n, int timeout_ms) const
{
    return poll_until(
        [&] {
            int found = 0;
            for (const std::string& line : log_lines()) found += line.find(text) != std::string::npos;
            return found >= n;
        },
        timeout_ms);
}

std::vector<std::string> VorlinkSession::log_lines() const
{
    std::vector<std::string> lines;
    std::ifstream f(log_);
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
}

std::string VorlinkSession::c64_screen() const
{
    return read_file(dir_.file("c64screen.txt"));
}

bool VorlinkSession::wait_for_c64_screen(const std::string& text, int timeout_ms) const
{
    return poll_until([&] { return c64_screen().find(text) != std::string::npos; }, timeout_ms);
}

int VorlinkSession::wait_for_c64sim_exit(int timeout_ms)
{
    if (sim_pid_ < 0) return -1;
    int status = 0;
    pid_t done = 0;
    poll_until([&] { return (done = waitpid(sim_pid_, &status, WNOHANG)) != 0; }, timeout_ms);
    if (done != sim_pid_) return -1;
    sim_pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string VorlinkSession::c64sim_output() const
{
    return read_file(sim_output_);
}

bool VorlinkSession::press_restore()
{
    return sim_pid_ >= 0 && kill(sim_pid_, SIGUSR1) == 0;
}

bool VorlinkSession::stop_c64sim()
{
    if (sim_pid_ < 0) return false;
    kill(sim_pid_, SIGTERM);
    int status = 0;
    pid_t done = 0;
    poll_until([&] { return (done = waitpid(sim_pid_, &status, WNOHANG)) != 0; }, kStopTimeoutMs);
    if (done == 0) {
        kill(sim_pid_, SIGKILL);
        waitpid(sim_pid_, &status, 0);
    }
    sim_pid_ = -1;
    return done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint8_t> VorlinkSession::drive_disk() const
{
    const std::string bytes = disk_.empty() ? "" : read_file(disk_);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool rom_images_present(const std::string& roms_dir)
{
    struct stat st;
    for (const char* name : {"kernal_generic.rom", "basic_generic.rom", "chargen_openroms.rom"})
        if (stat((roms_dir + "/" + name).c_str(), &st) != 0) return false;
    return true;
}

namespace {

// c64sim boots the ROM images in `roms_dir` and writes its screen.
void boot_roms(C64SimSetup& setup, const std::string& roms_dir)
{
    setup.screen_file = true;
    setup.c64sim_args.insert(setup.c64sim_args.end(),
                             {"--kernal", roms_dir + "/kernal_generic.rom", "--basic", roms_dir + "/basic_generic.rom",
                              "--chargen", roms_dir + "/chargen_openroms.rom"});
}

}  // namespace

void boot_roms_and_load_vorlink64(C64SimSetup& setup, const std::string& roms_dir)
{
    setup.companion_prg.clear();
    boot_roms(setup, roms_dir);
    setup.c64sim_args.insert(setup.c64sim_args.end(), {"--type", "LOAD\"VORLINK64\",8,1\nRUN\n"});
}

int count_containing(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    for (const std::string& l : lines) n += l.find(text) != std::string::npos;
    return n;
}

int find_containing(const std::vector<std::string>& lines, const std::string& text, int from)
{
    for (int i = from; i < int(lines.size()); i++)
        if (lines[i].find(text) != std::string::npos) return i;
    return -1;
}

std::string expected_q64(const std::vector<uint8_t>& image, const std::string& id,
                         const std::vector<std::pair<int, char>>& status)
{
    std::string q = id;
    for (int i = 0; i < kTotalSectors; i++) {
        char c = char(kDefaultStatus);
        for (const auto& st : status)
            if (st.first == i) c = st.second;
        q += c;
        q += char(kDefaultMarker);
        q += char(sector_checksum(image.data() + d64_offset_of_index(i)));
    }
    return q;
}

std::string backup_q64(const std::vector<uint8_t>& image)
{
    const uint8_t* bam = image.data() + d64_offset_of_index(sector_index(kDirectoryTrack, 0));
    return expected_q64(image, std::string{char(bam[0xA2]), char(bam[0xA3])});
}

const char* far_end_name(FarEnd far_end)
{
    switch (far_end) {
    case FarEnd::native: return "Native";
    case FarEnd::vorlink64_served: return "Vorlink64Served";
    case FarEnd::vorlink64_rom: return "Vorlink64Rom";
    }
    return "?";
}

bool far_end_setup(FarEnd far_end, C64SimSetup& setup, const std::string& roms_dir, std::string& why_not)
{
    setup.companion_prg.clear();
    if (far_end == FarEnd::native) return true;
    const std::string program = read_file(kit_program("vorlink64.prg"));
    if (program.empty()) {
        why_not = "vorlink64.prg was not built";
        return false;
    }
    if (far_end == FarEnd::vorlink64_rom) {
        if (!rom_images_present(roms_dir)) {
            why_not = "no ROM images in " + roms_dir;
            return false;
        }
        boot_roms(setup, roms_dir);
    }
    setup.companion_prg.assign(program.begin(), program.end());
    return true;
}
