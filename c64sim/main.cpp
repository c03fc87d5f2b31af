// SPDX-License-Identifier: GPL-3.0-or-later
// c64sim: plays the C64 at the far end of the virtual cable, running the
// companion program with a 1541 drive and a disk: its own built-in one, or
// with --companion a real one on an emulated C64.
//
//   c64sim [--cable PATH] [--disk FILE] [--sector-delay MS[,N]] [--faults LIST]
//          [--seed N] [--fault-rate N] [--log FILE] [--write-protect] [--drive-off]
//          [--real-speed]
//   c64sim --companion FILE.prg [--start ADDR] [--real-speed[=cpu]] [--type KEYS]
//          [--write-protect] [--drive-off] [the options above; --faults glitch only]
//   c64sim --kernal FILE --basic FILE [--chargen FILE] [--companion FILE.prg]
//          [--type KEYS] [--screen FILE] [--run-for SECONDS] [--real-speed]
//          [--cable PATH] [--faults glitch] [--seed N] [--log FILE]
//   (with --faults glitch also [--glitch-gap SECONDS]; with the emulated C64
//   also [--ntsc]; in every mode also [--dos-message TEXT])
//   c64sim --help | --version
//
// A cable file left at PATH by a simulator that no longer runs is replaced,
// so that a simulator started again finds its transfer tool.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "c64sim/companion.h"
#include "c64sim/emulated.h"
#include "c64sim/faults.h"
#include "c64sim/sample_disk.h"
#include "c64sim/sim_log.h"
#include "cable/cable.h"
#include "drive/drive1541.h"
#include "kit_version.h"

namespace {

std::atomic<bool> stop_requested{false};
std::atomic<bool> nmi_requested{false};

void on_stop_signal(int) { stop_requested.store(true); }
// A cable cut short under us (cable.h) ends the run as a stop does; it is
// reported once the run is over.
void on_cable_cut() { stop_requested.store(true); }
void on_nmi_signal(int) { nmi_requested.store(true); }

struct Options {
    std::string cable;
    std::string disk;
    std::string log;
    std::string faults;
    int sector_delay_ms = 0;
    int sector_delay_blocks = 0;  // 0: the pause for every block
    uint32_t seed = 1;
    unsigned fault_rate = 20;  // one block attempt in this many is faulted
    bool fault_rate_given = false;
    double glitch_gap = 1.0;  // the longest emulated time between two glitches
    bool glitch_gap_given = false;
    // The emulated C64.
    std::string companion;
    long start = -1;
    bool real_speed = false;
    bool drive_real_time = false;
    bool write_protect = false;
    bool drive_off = false;
    bool typed = false;
    std::string keys;
    // The C64 booted from ROM images.
    std::string kernal, basic, chargen, screen;
    double run_for = -1;
    bool ntsc = false;
    std::string dos_message;
};

void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: c64sim [--cable PATH] [--disk FILE] [--sector-delay MS[,N]]\n"
                 "              [--faults LIST] [--seed N] [--fault-rate N] [--log FILE]\n"
                 "              [--write-protect] [--drive-off] [--real-speed] [--dos-message TEXT]\n"
                 "       c64sim --companion FILE.prg [--start ADDR] [--real-speed | --real-speed=cpu]\n"
                 "              [--type KEYS] [--write-protect] [--drive-off] [--cable PATH]\n"
                 "              [--disk FILE] [--sector-delay MS[,N]] [--faults glitch]\n"
                 "              [--seed N] [--log FILE] [--ntsc] [--dos-message TEXT]\n"
                 "       c64sim --kernal FILE --basic FILE [--chargen FILE] [--companion FILE.prg]\n"
                 "              [--type KEYS] [--screen FILE] [--run-for SECONDS] [--real-speed]\n"
                 "              [--cable PATH] [--faults glitch] [--seed N] [--log FILE] [--ntsc]\n"
                 "              [--dos-message TEXT]\n"
                 "       c64sim --help | --version\n"
                 "Plays the C64 with its disk drive at the far end of a virtual cable: the built-in\n"
                 "companion, or with --companion a program on an emulated C64.\n"
                 "Faults: line, checksum, reject, repeat, status-bits, write-error=T[:N], no-final, silent;\n"
                 "with --companion: glitch\n"
                 "--sector-delay MS[,N]: a pause of MS milliseconds per sector the drive reads or\n"
                 "writes, for the first N sectors only when N is given\n"
                 "--glitch-gap SECONDS: with glitch, the longest emulated time between two glitches\n"
                 "(1 by default; the shortest is a tenth of it)\n"
                 "--fault-rate N: one block attempt in N gets a line, status-bits, checksum or\n"
                 "reject fault (20 by default)\n"
                 "--real-speed: the C64 at its real clock and the drive as slow as a 1541;\n"
                 "--real-speed=cpu: the C64 at its real clock, the drive answering at once\n"
                 "--kernal, --basic, --chargen: boot the emulated C64 from these ROM images (8192, 8192\n"
                 "and 4096 bytes); --companion is then put in memory once BASIC is ready and RUN typed\n"
                 "--type KEYS: typed at the keyboard (\\n is RETURN)\n"
                 "--screen FILE: the text screen, rewritten whenever it changed and stood still\n"
                 "--run-for SECONDS: end after this much emulated time\n"
                 "--ntsc: with the emulated C64, an NTSC machine (1022727 Hz, 65 cycles a line,\n"
                 "263 lines) in place of a PAL one\n"
                 "--dos-message TEXT: the drive's power-on message after a reset or UI, in place of\n"
                 "its own (for example \"73,CBM DOS V3.0 1571,00,00\")\n");
}

// --help (or -h) and --version answer before any other option is looked at.
bool answered_help_or_version(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("c64sim %s\n", KIT_VERSION);
            return true;
        }
    }
    return false;
}

bool parse_number(const char* text, long low, long high, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// An address as $C000, 0xC000 or 49152.
bool parse_address(const char* text, long& value)
{
    int base = 10;
    if (text[0] == '$') text++, base = 16;
    else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2, base = 16;
    if (!*text || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    value = std::strtol(text, &end, base);
    return *end == '\0' && value >= 0 && value <= 0xFFFF;
}

// MS or MS,N: a pause of MS milliseconds per block, for the first N blocks only.
bool parse_sector_delay(const char* text, int& ms, int& blocks)
{
    const std::string value = text;
    const size_t comma = value.find(',');
    long n = 0;
    if (!parse_number(value.substr(0, comma).c_str(), 0, 60000, n)) return false;
    ms = int(n);
    blocks = 0;
    if (comma == std::string::npos) return true;
    if (!parse_number(value.substr(comma + 1).c_str(), 1, 1000000, n)) return false;
    blocks = int(n);
    return true;
}

// A number of seconds above 0, at most a day.
bool parse_seconds(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value > 0 && value <= 86400;
}

// The options that take a value.
bool takes_value(const std::string& arg)
{
    for (const char* known : {"--cable", "--disk", "--log", "--faults", "--companion", "--start", "--type",
                              "--sector-delay", "--seed", "--fault-rate", "--glitch-gap",
                              "--kernal", "--basic", "--chargen", "--screen", "--run-for", "--dos-message"})
        if (arg == known) return true;
    return false;
}

bool parse_options(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--real-speed") {
            o.real_speed = true;
            o.drive_real_time = true;
            continue;
        }
        if (arg == "--real-speed=cpu") {
            o.real_speed = true;
            o.drive_real_time = false;
            continue;
        }
        if (arg == "--write-protect") {
            o.write_protect = true;
            continue;
        }
        if (arg == "--drive-off") {
            o.drive_off = true;
            continue;
        }
        if (arg == "--ntsc") {
            o.ntsc = true;
            continue;
        }
        if (!takes_value(arg)) {
            std::fprintf(stderr, "c64sim: unknown option %s\n", arg.c_str());
            return false;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "c64sim: %s needs a value\n", arg.c_str());
            return false;
        }
        const char* value = argv[++i];
        long n = 0;
        if (arg == "--cable") o.cable = value;
        else if (arg == "--disk") o.disk = value;
        else if (arg == "--log") o.log = value;
        else if (arg == "--faults") o.faults = value;
        else if (arg == "--companion") o.companion = value;
        else if (arg == "--start" && parse_address(value, n)) o.start = n;
        else if (arg == "--type") o.keys = value, o.typed = true;
        else if (arg == "--kernal") o.kernal = value;
        else if (arg == "--basic") o.basic = value;
        else if (arg == "--chargen") o.chargen = value;
        else if (arg == "--dos-message") o.dos_message = value;
        else if (arg == "--screen") o.screen = value;
        else if (arg == "--run-for" && parse_seconds(value, o.run_for)) {
        }
        else if (arg == "--glitch-gap" && parse_seconds(value, o.glitch_gap)) o.glitch_gap_given = true;
        else if (arg == "--sector-delay" && parse_sector_delay(value, o.sector_delay_ms, o.sector_delay_blocks)) {
        }
        else if (arg == "--seed" && parse_number(value, 0, 0xFFFFFFFFL, n)) o.seed = uint32_t(n);
        else if (arg == "--fault-rate" && parse_number(value, 1, 1000000, n))
            o.fault_rate = unsigned(n), o.fault_rate_given = true;
        else {
            std::fprintf(stderr, "c64sim: bad option %s %s\n", arg.c_str(), value);
            return false;
        }
    }
    return true;
}

// The options that only the emulated C64 knows, and the faults it can make.
bool check_mode(const Options& o, bool& glitches)
{
    glitches = false;
    const bool roms = !o.kernal.empty();
    const char* needs_roms = !o.basic.empty() ? "--basic" : !o.chargen.empty() ? "--chargen"
                           : !o.screen.empty() ? "--screen" : o.run_for >= 0 ? "--run-for" : nullptr;
    if (!roms && needs_roms) {
        std::fprintf(stderr, "c64sim: %s needs --kernal\n", needs_roms);
        return false;
    }
    if (roms && o.basic.empty()) {
        std::fprintf(stderr, "c64sim: --kernal needs --basic\n");
        return false;
    }
    if (roms && o.start >= 0) {
        std::fprintf(stderr, "c64sim: --start is not for --kernal (BASIC's RUN starts the program)\n");
        return false;
    }
    // The built-in companion has the same drive; it has no C64 clock of its own.
    const char* needs_companion = o.ntsc                                ? "--ntsc"
                                : o.start >= 0                          ? "--start"
                                : o.real_speed && !o.drive_real_time ? "--real-speed=cpu"
                                : o.typed                            ? "--type"
                                                                     : nullptr;
    if (o.companion.empty() && !roms) {
        if (!needs_companion && o.glitch_gap_given) needs_companion = "--glitch-gap";
        if (!needs_companion) return true;
        std::fprintf(stderr, "c64sim: %s needs --companion\n", needs_companion);
        return false;
    }
    // The emulated C64 runs the companion's own blocks: there is no block
    // attempt of the simulator's for the rate to fault.
    if (o.fault_rate_given) {
        std::fprintf(stderr, "c64sim: --fault-rate is not for %s (its only fault is 'glitch')\n",
                     roms ? "--kernal" : "--companion");
        return false;
    }
    size_t start = 0;
    while (start <= o.faults.size()) {
        size_t comma = o.faults.find(',', start);
        std::string item = o.faults.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item == "glitch") glitches = true;
        else if (!item.empty()) {
            std::fprintf(stderr, "c64sim: with --companion the only fault is 'glitch', not '%s'\n", item.c_str());
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (o.glitch_gap_given && !glitches) {
        std::fprintf(stderr, "c64sim: --glitch-gap needs --faults glitch\n");
        return false;
    }
    return true;
}

// A cable in the user's runtime directory, else in a private directory of
// its own under the temporary directory (removed again at the end).
std::string default_cable_path(std::string& private_dir)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
        return std::string(runtime) + "/c64sim-" + std::to_string(getpid()) + ".cable";
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/c64sim-XXXXXX";
    if (!mkdtemp(pattern.data())) return "";
    private_dir = pattern;
    return pattern + "/cable";
}

void install_signal_handlers()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = on_nmi_signal;
    sigaction(SIGUSR1, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (answered_help_or_version(argc, argv)) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    Options o;
    if (!parse_options(argc, argv, o)) {
        usage(stderr);
        return 2;
    }
    bool glitches = false;
    if (!check_mode(o, glitches)) {
        usage(stderr);
        return 2;
    }
    const bool emulated = !o.companion.empty() || !o.kernal.empty();
    FaultConfig config;
    std::string error;
    if (!emulated && !parse_faults(o.faults, config, error)) {
        std::fprintf(stderr, "c64sim: %s\n", error.c_str());
        return 2;
    }
    config.block_fault_odds = o.fault_rate;
    EmulatedOptions eo;
    eo.program = o.companion;
    eo.start = o.start;
    eo.real_speed = o.real_speed;
    eo.drive_real_time = o.drive_real_time;
    eo.glitches = glitches;
    eo.seed = o.seed;
    eo.glitch_gap_seconds = o.glitch_gap;
    eo.keys = o.keys;
    eo.disk = o.disk;
    eo.write_protect = o.write_protect;
    eo.drive_off = o.drive_off;
    eo.sector_delay_ms = o.sector_delay_ms;
    eo.sector_delay_blocks = o.sector_delay_blocks;
    eo.kernal = o.kernal;
    eo.basic = o.basic;
    eo.chargen = o.chargen;
    eo.screen = o.screen;
    eo.run_for_seconds = o.run_for;
    eo.ntsc = o.ntsc;
    eo.dos_message = o.dos_message;
    Drive1541 drive;
    if (!drive_set_power_on_message(drive, o.dos_message)) {
        std::fprintf(stderr, "c64sim: --dos-message: printable ASCII of at most %d characters\n", kPowerOnMessageMax);
        return 2;
    }
    const bool inserted = emulated                ? emulated_check(eo, error)
                        : o.disk.empty() ? drive_insert_image(drive, sample_disk_image(), o.write_protect, error)
                                         : drive_insert_file(drive, o.disk, o.write_protect, error);
    if (!inserted) {
        std::fprintf(stderr, "c64sim: %s\n", error.c_str());
        return 1;
    }
    SimLog log;
    if (!o.log.empty() && !sim_log_open(log, o.log, error)) {
        std::fprintf(stderr, "c64sim: %s\n", error.c_str());
        return 1;
    }

    install_signal_handlers();
    std::string private_dir;
    if (o.cable.empty()) o.cable = default_cable_path(private_dir);
    CableRegisters* cable =
        o.cable.empty() ? nullptr : cable_create_replacing_stale(o.cable, emulated ? "emulated" : "native", error);
    if (!cable) {
        std::fprintf(stderr, "c64sim: %s\n", o.cable.empty() ? "no place for the cable file" : error.c_str());
        return 1;
    }
    cable_on_cut(on_cable_cut);
    std::printf("c64sim: cable ready at %s\n", o.cable.c_str());
    std::fflush(stdout);

    int status = 0;
    SimLog* log_or_null = log.file ? &log : nullptr;
    if (emulated) {
        status = emulated_run(eo, cable, log_or_null, stop_requested, nmi_requested);
    } else {
        FaultDice dice;
        fault_dice_init(dice, config, o.seed);
        CompanionOptions options;
        options.sector_delay_ms = o.sector_delay_ms;
        options.sector_delay_blocks = o.sector_delay_blocks;
        options.drive_real_time = o.drive_real_time;
        options.dice = &dice;
        options.log = log_or_null;
        companion_run(cable, o.drive_off ? nullptr : &drive, options, stop_requested);
        sim_log_line(options.log, "end data=%02x", unsigned(cable->data.load() & 0xFF));
    }
    if (cable_cut(cable)) {
        sim_log_line(log_or_null, "cable cut short");
        std::fprintf(stderr, "c64sim: the cable file %s was cut short while in use; stopped\n", o.cable.c_str());
        status = 1;
    }
    sim_log_close(log);
    cable_unmap(cable);
    unlink(o.cable.c_str());
    if (!private_dir.empty()) rmdir(private_dir.c_str());
    return status;
}
