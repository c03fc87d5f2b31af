// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end set-up: the simulated C64 (c64sim) on a private cable with a
// disk of the test's making, and vorlink in a real 80x25 terminal (tmux)
// connected to it. Everything lives in one temporary directory, which is
// also vorlink's working directory, so image files land there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tmux_driver.h"

struct C64SimSetup {
    std::vector<uint8_t> disk;  // the disk in the drive (174848 bytes); empty: c64sim's sample disk
    std::string faults;         // --faults LIST
    uint32_t seed = 1;          // --seed N
    int sector_delay_ms = 0;    // --sector-delay MS
    int sector_delay_blocks = 0;  // with it, --sector-delay MS,N: the first N sectors only
    std::vector<std::string> vorlink_args;  // vorlink's command line arguments
    bool expect_menu = true;    // false: ready() does not wait for the main menu
    std::vector<uint8_t> companion_prg;     // set: c64sim --companion runs this .prg on the emulated C64
    std::vector<std::string> c64sim_args;   // more of c64sim's options (--real-speed, --type KEYS, ...)
    int stall_seconds = 0;      // VORLINK_STALL_SECONDS for vorlink; 0: not set
    bool screen_file = false;   // c64sim --screen into the session's directory (ROM images only)

    C64SimSetup() = default;
    C64SimSetup(std::vector<uint8_t> disk_image, std::string fault_list = "", uint32_t fault_seed = 1,
                int sector_delay = 0)
        : disk(std::move(disk_image)), faults(std::move(fault_list)), seed(fault_seed),
          sector_delay_ms(sector_delay)
    {
    }
};

// The far ends an end-to-end case can run against: c64sim's built-in
// companion, vorlink64.prg on the emulated C64 whose KERNAL calls are
// served, and vorlink64.prg on the C64 booted from the ROM images, whose
// own serial routines then do every disk operation. All use the same
// emulated 1541.
enum class FarEnd { native, vorlink64_served, vorlink64_rom };

// A name for test names and messages: "Native", "Vorlink64Served",
// "Vorlink64Rom".
const char* far_end_name(FarEnd far_end);
// Sets `setup` up for `far_end` (for vorlink64: the program from the build;
// on the ROM-booted C64 from the images in `roms_dir`, placed in memory as
// LOAD leaves it once BASIC is ready, then RUN typed), leaving the disk,
// the faults and the arguments as they are. False, with `why_not` set,
// when the far end cannot run here (vorlink64.prg was not built: no cc65;
// no ROM images).
bool far_end_setup(FarEnd far_end, C64SimSetup& setup, const std::string& roms_dir, std::string& why_not);

class VorlinkSession {
public:
    // Starts c64sim and waits for its cable, then starts vorlink in tmux with
    // VORLINK_CABLE set and waits for the main menu. ready() tells whether
    // all of that worked; problem() says what did not.
    explicit VorlinkSession(const C64SimSetup& setup = C64SimSetup{});
    ~VorlinkSession();  // ends vorlink's terminal and stops c64sim
    VorlinkSession(const VorlinkSession&) = delete;
    VorlinkSession& operator=(const VorlinkSession&) = delete;

    bool ready() const { return ready_; }
    const std::string& problem() const { return problem_; }

    TmuxSession& terminal() { return *terminal_; }
    // The working directory of vorlink.
    const TempDir& dir() const { return dir_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // Waits until the main menu's last line is on the screen.
    bool wait_for_menu(int timeout_ms = 10000) const;
    // Waits until c64sim's log has a line containing `text`.
    bool wait_for_log(const std::string& text, int timeout_ms = 10000) const;
    // Waits until at least `n` lines of c64sim's log contain `text`.
    bool wait_for_log_count(const std::string& text, int n, int timeout_ms = 10000) const;
    // c64sim's log as it stands (every line is flushed as it is written).
    std::vector<std::string> log_lines() const;
    // The C64's text screen as c64sim last wrote it (with screen_file set).
    std::string c64_screen() const;
    // Waits until the C64's screen shows `text`.
    bool wait_for_c64_screen(const std::string& text, int timeout_ms = 10000) const;

    // The cable file that c64sim made.
    const std::string& cable_path() const { return cable_; }
    // Waits until c64sim has ended by itself; its exit status, or -1 when it
    // still runs after `timeout_ms`.
    int wait_for_c64sim_exit(int timeout_ms = 10000);
    // What c64sim wrote on standard output and standard error.
    std::string c64sim_output() const;

    // The C64's RESTORE key (SIGUSR1 to c64sim); false when c64sim is not running.
    bool press_restore();
    // Stops c64sim with SIGTERM and waits for it; true when it ended on its own
    // terms (exit status 0). Then the log is complete and the disk file holds
    // whatever a restore wrote.
    bool stop_c64sim();
    // The disk file of the drive (a restore writes it back track by track).
    std::vector<uint8_t> drive_disk() const;

    // Ends vorlink with SIGTERM wherever it is, starts it again in a new
    // terminal on the same cable and waits for its menu. False (with
    // problem() set) when any of that fails.
    bool restart_vorlink();
    // Once vorlink has ended by itself, starts it again with `args` and
    // waits for its menu. False (with problem() set) when any of that fails.
    bool start_vorlink_again(const std::vector<std::string>& args);
    // Ends c64sim (SIGKILL leaves its cable file behind, SIGTERM removes it)
    // and starts it again on the same cable path and disk file, without the
    // pause per sector (which only serves to catch the first one in the
    // middle of an operation). False (with problem() set) when the new one
    // makes no cable.
    bool restart_c64sim(int signal);

private:
    bool start_c64sim(const C64SimSetup& setup);
    bool wait_for_cable(int timeout_ms);
    bool start_vorlink();

    TempDir dir_;
    std::string cable_;
    std::string disk_;
    std::string log_;
    std::string sim_output_;
    pid_t sim_pid_ = -1;
    C64SimSetup setup_;
    std::unique_ptr<TmuxSession> terminal_;
    bool ready_ = false;
    std::string problem_;
};

// Whether the ROM images of the ROM-booted C64 (kernal_generic.rom,
// basic_generic.rom and chargen_openroms.rom in `roms_dir`) are there.
bool rom_images_present(const std::string& roms_dir);
// Makes c64sim boot those ROM images and write its screen for
// VorlinkSession::c64_screen(); once BASIC is ready, LOAD"VORLINK64",8,1
// and RUN are typed, which load vorlink64 from the disk in the drive over
// the serial lines and start it, as a person does. The disk of `setup`
// must hold VORLINK64.
void boot_roms_and_load_vorlink64(C64SimSetup& setup, const std::string& roms_dir);

// How many of `lines` contain `text`.
int count_containing(const std::vector<std::string>& lines, const std::string& text);
// The index of the first of `lines` from `from` on that contains `text`, or -1.
int find_containing(const std::vector<std::string>& lines, const std::string& text, int from = 0);
// The companion file a backup of `image` gives: `id`, then the status
// character ("+" unless `status` names another for that sector index), 7
// and the exclusive-or for every sector.
std::string expected_q64(const std::vector<uint8_t>& image, const std::string& id,
                         const std::vector<std::pair<int, char>>& status = {});
// The companion file a clean backup of `image` gives: the ID from its BAM,
// then "+", 7 and the exclusive-or of every sector.
std::string backup_q64(const std::vector<uint8_t>& image);
