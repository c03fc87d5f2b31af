// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the C64 booted from ROM images runs at full speed, with the 1541
// on its serial lines: it boots to BASIC's prompt, LOADs the first file of
// the sample disk through the KERNAL's serial routines and idles at the
// prompt until a fixed emulated time. Prints the emulator's instructions and
// emulated cycles per second of CPU time, and a digest of every
// instruction's registers and cycle count: the same ROMs give the same
// digest as long as the machines do exactly the same, so the figure shows
// whether a change to the emulation's speed changed anything it does.
//
//   rom_c64_bench [ROM_DIR [EMULATED_SECONDS [ROUNDS]]]
//
// ROM_DIR holds kernal_generic.rom, basic_generic.rom and chargen_openroms.rom
// (by default the folder the build was configured with).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "c64/kernal.h"
#include "c64/machine.h"
#include "c64/screen_text.h"
#include "c64/board_io.h"
#include "c64/timing.h"
#include "c64sim/host_loop.h"
#include "c64sim/sample_disk.h"
#include "drive/drive1541.h"
#include "drive/serial_lines.h"
#include "drive/timing.h"
#include "wires/board.h"

#ifndef KIT_ROMS_DIR
#define KIT_ROMS_DIR ""
#endif

namespace {

constexpr uint16_t kKeyBuffer = 0x0277;
constexpr uint64_t kBootCycles = 3 * kPalCpuHz;  // BASIC's prompt is up by then
const char kTyped[] = "LOAD\"*\",8\r";            // ten keys: the buffer's size

double cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Rig {
    std::unique_ptr<RomImages> roms{new RomImages};
    std::unique_ptr<Machine> m{new Machine};
    std::unique_ptr<Board> board{new Board};
    std::unique_ptr<Drive1541> drive{new Drive1541};
    SerialLines lines;
    Host host;
};

bool set_up(Rig& r, const std::string& dir, std::string& error)
{
    if (!rom_images_load(*r.roms, dir + "/kernal_generic.rom", dir + "/basic_generic.rom",
                         dir + "/chargen_openroms.rom", error))
        return false;
    const MachineOptions options;
    host_init(r.host, nullptr, nullptr, options);
    machine_power_on_with_roms(*r.m, *r.roms, host_cable_lines(r.host), nullptr, options);
    const uint64_t clocks[] = {kPalCpuHz, kDriveCpuHz};
    board_init(*r.board, clocks, 2);
    machine_join_board(*r.m, *r.board);
    host_attach(r.host, *r.m);
    if (!drive_insert_image(*r.drive, sample_disk_image(), false, error)) return false;
    if (!serial_lines_join(r.lines, *r.drive, *r.board, 1, board_reached(*r.board, r.m->board_place))) {
        error = "no room for the drive on the board";
        return false;
    }
    return true;
}

struct Figures {
    uint64_t instructions = 0;
    uint64_t cycles = 0;
    double seconds = 0;
    uint64_t digest = 0;
    std::string screen;
};

inline uint64_t mix(uint64_t digest, uint64_t value)
{
    return (digest ^ value) * 0x100000001B3ULL;  // FNV-1a over 64-bit words
}

// Runs host steps until `until` cycles; with `trace`, folds every step's
// registers and cycle count into the digest.
void run_to(Rig& r, uint64_t until, bool trace, Figures& f)
{
    Machine& m = *r.m;
    while (m.cpu.cycles < until) {
        if (!host_step(r.host)) break;
        f.instructions++;
        if (trace)
            f.digest = mix(f.digest, m.cpu.cycles ^ uint64_t(m.cpu.pc) << 40 ^ uint64_t(m.cpu.a) << 56 ^
                                         uint64_t(m.cpu.x) << 48 ^ uint64_t(m.cpu.y) << 32 ^
                                         uint64_t(m.cpu.p ^ m.cpu.s << 8) << 16);
    }
}

bool run(const std::string& dir, uint64_t cycles, bool trace, Figures& f, std::string& error)
{
    Rig r;
    if (!set_up(r, dir, error)) return false;
    f = Figures{};
    f.digest = 0xCBF29CE484222325ULL;
    const double began = cpu_seconds();
    run_to(r, kBootCycles, trace, f);
    Machine& m = *r.m;
    for (int i = 0; kTyped[i]; i++) m.ram[kKeyBuffer + i] = uint8_t(kTyped[i]);
    m.ram[kKeyCount] = uint8_t(sizeof kTyped - 1);
    run_to(r, cycles, trace, f);
    f.seconds = cpu_seconds() - began;
    f.cycles = m.cpu.cycles;
    f.screen = screen_text(m.ram + board_screen_address(m));
    if (m.state != MachineState::running) {
        error = "the machine stopped: " + m.stop_message;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : KIT_ROMS_DIR;
    const double emulated = argc > 2 ? std::atof(argv[2]) : 30.0;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (dir.empty() || emulated <= 3 || rounds < 1) {
        std::fprintf(stderr, "usage: rom_c64_bench ROM_DIR [EMULATED_SECONDS > 3 [ROUNDS]]\n");
        return 2;
    }
    const uint64_t cycles = uint64_t(emulated * kPalCpuHz);
    std::string error;
    Figures best, traced;
    for (int i = 0; i < rounds; i++) {
        Figures f;
        if (!run(dir, cycles, false, f, error)) {
            std::fprintf(stderr, "rom_c64_bench: %s\n", error.c_str());
            return 1;
        }
        if (i == 0 || f.seconds < best.seconds) best = f;
    }
    if (!run(dir, cycles, true, traced, error)) {
        std::fprintf(stderr, "rom_c64_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("ROM-booted C64 and 1541, boot, LOAD\"*\",8, idle: %.1f s emulated, fastest of %d\n", emulated,
                rounds);
    std::printf("  %llu instructions in %.3f s of CPU: %.2f million instructions/s, %.1f emulated MHz (%.0f times "
                "a real C64)\n",
                (unsigned long long)best.instructions, best.seconds, double(best.instructions) / best.seconds / 1e6,
                double(best.cycles) / best.seconds / 1e6, double(best.cycles) / best.seconds / kPalCpuHz);
    std::printf("  trace digest %016llx over %llu instructions, %llu cycles\n", (unsigned long long)traced.digest,
                (unsigned long long)traced.instructions, (unsigned long long)traced.cycles);
    const bool loaded = traced.screen.find("LOADING") != std::string::npos;
    std::printf("  the screen %s\n", loaded ? "shows the LOAD" : "does not show the LOAD:");
    if (!loaded) std::fputs(traced.screen.c_str(), stdout);
    return 0;
}
