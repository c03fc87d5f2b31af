// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/rom_run.h"

#include <cstdio>
#include <memory>

#include "c64/board_io.h"
#include "c64/machine.h"
#include "c64/prg.h"
#include "c64/screen_text.h"
#include "c64/timing.h"
#include "c64/typing.h"
#include "c64sim/emulated.h"
#include "c64sim/host_loop.h"
#include "c64sim/sample_disk.h"
#include "c64sim/screen_file.h"
#include "c64sim/sim_log.h"
#include "cable/cable.h"
#include "drive/drive1541.h"
#include "drive/drive_cpu_board.h"
#include "drive/serial_lines.h"
#include "drive/timing.h"
#include "wires/board.h"

namespace {

// How often the host looks at the machine: the typing every emulated
// millisecond, the screen every ten.
constexpr uint64_t kPollCycles = kPalCpuHz / 1000;
constexpr int kScreenPollsPerLook = 10;
constexpr uint64_t kScreenStillCycles = kPalCpuHz / 10;  // 100 ms

constexpr uint16_t kStatus = 0x90;
constexpr uint16_t kVarStart = 0x2D;    // VARTAB, then ARYTAB at $2F and STREND at $31
constexpr uint16_t kLoadEnd = 0xAE;
constexpr uint16_t kLoadStart = 0xC3;
constexpr uint8_t kStatusEndOfFile = 0x40;

void put_word(Machine& m, uint16_t at, uint16_t value)
{
    m.ram[at] = uint8_t(value);
    m.ram[uint16_t(at + 1)] = uint8_t(value >> 8);
}

struct ScreenOut {
    std::string path;  // empty: no screen file
    ScreenWatch watch;
    bool complained = false;
};

std::string current_screen(const Machine& m) { return screen_text(m.ram + board_screen_address(m)); }

void write_screen(ScreenOut& w, const std::string& text, SimLog* log, double seconds)
{
    if (screen_file_write(w.path, text)) {
        screen_watch_written(w.watch, text);
        sim_log_line(log, "screen written at %.3f s", seconds);
    } else if (!w.complained) {
        w.complained = true;
        std::fprintf(stderr, "c64sim: cannot write the screen to %s\n", w.path.c_str());
        sim_log_line(log, "cannot write the screen to %s", w.path.c_str());
    }
}

void look_at_screen(ScreenOut& w, const Machine& m, SimLog* log)
{
    const std::string text = current_screen(m);
    if (screen_watch_due(w.watch, text, m.cpu.cycles)) write_screen(w, text, log, machine_seconds(m));
}

void type_keys(Machine& m, Typist& typist)
{
    const bool was_holding = typist.phase == TypistPhase::holding;
    const size_t before = typist.next;
    typist_poll(typist, m.keys, m.ram[kKeyCount], m.ram[kKeyBufferSize], m.key_count_rose, m.cpu.cycles);
    m.key_count_rose = false;
    if (typist.next != before || (was_holding && typist.phase != TypistPhase::holding)) machine_keys_changed(m);
}

void drive_log_to_sim(void* context, const char* text)
{
    sim_log_line(static_cast<SimLog*>(context), "drive: %s", text);
}

// Drive code that stopped the drive stops the run: the C64 would wait on
// a drive that no longer answers.
void stop_on_drive_stop(void* context, const char* message)
{
    machine_stop(*static_cast<Machine*>(context), std::string("the drive stopped: ") + message);
}

// The 1541 on device 8 with the disk of --disk (the sample disk without
// one), answering on the board's serial lines as party 1: the DOS's serial
// routines while no drive code runs, the drive's CPU while M-E's code does.
bool put_drive_on_lines(Machine& m, Board& board, Drive1541& drive, SerialLines& lines, DriveCpuOnBoard& cpu,
                        const EmulatedOptions& options, SimLog* log, std::string& error)
{
    drive.log.line = drive_log_to_sim;
    drive.log.context = log;
    if (!drive_set_power_on_message(drive, options.dos_message)) {
        error = "the DOS message must be printable ASCII";
        return false;
    }
    const bool inserted = options.disk.empty()
                              ? drive_insert_image(drive, sample_disk_image(), options.write_protect, error)
                              : drive_insert_file(drive, options.disk, options.write_protect, error);
    if (!inserted) return false;
    const uint64_t hz = m.options.cpu_hz;
    serial_lines_attach(lines, drive, board.serial, 1, m.cpu.cycles, hz);
    cpu.on_stop = stop_on_drive_stop;
    cpu.stop_context = &m;
    if (!drive_cpu_join(cpu, drive, board, &lines, 1, board_reached(board, m.board_place), hz)) {
        error = "no room for the drive on the board";
        return false;
    }
    return true;
}

struct BootSteps {
    bool ready = false;
};

// The first moment BASIC is ready: the companion goes in, RUN and the
// keys of --type are typed.
void on_basic_ready(Machine& m, BootSteps& steps, Typist& typist, const Prg* prg, const std::string& keys,
                    SimLog* log)
{
    steps.ready = true;
    sim_log_line(log, "BASIC ready at %.3f s", machine_seconds(m));
    std::string error;
    if (prg) {
        rom_place_as_loaded(m, *prg);
        sim_log_line(log, "program $%04X-$%04X in memory as LOAD\"...\",8,1 leaves it, RUN typed at %.3f s",
                     unsigned(prg->load_address), unsigned(prg->load_address + prg->bytes.size() - 1),
                     machine_seconds(m));
        typist_add(typist, "RUN\r", error);
    }
    if (!keys.empty()) {
        typist_add(typist, keys, error);  // checked before the run
        sim_log_line(log, "typing \"%s\" from %.3f s", keys.c_str(), machine_seconds(m));
    }
}

// Where the emulated time went: the KERNAL's code (its serial routines
// driving the lines and waiting on the drive, the drive's jobs among them),
// the program's own code and BASIC's, and the sleep on the cable.
void log_rom_time_spent(SimLog* log, const Machine& m, const SerialLines* lines)
{
    auto seconds_of = [&](uint64_t cycles) { return double(cycles) / double(m.options.cpu_hz); };
    // The drive's line side counts in its own units (the board's ticks once
    // it is on the board), so its busy time is divided by its own rate.
    const uint64_t program = m.cpu.cycles - m.kernal_rom_cycles - m.waited_cycles;
    sim_log_line(log,
                 "time: the KERNAL's code %.1f s (the drive's jobs %.1f s of it), the program %.1f s running and "
                 "%.1f s asleep on the cable",
                 seconds_of(m.kernal_rom_cycles), lines ? double(lines->busy_cycles) / double(lines->cycles_per_second) : 0.0, seconds_of(program),
                 seconds_of(m.waited_cycles));
}

// The drive's own code's share of the time, when it ran: the time it ran
// and the waits of the controller within it.
void log_drive_code_time(SimLog* log, const DriveCpu& cpu)
{
    if (cpu.code_cycles == 0) return;
    sim_log_line(log, "time: the drive's code %.1f s, %.1f s of it in the controller's interrupt (seeks, waits for "
                      "sectors, reads)",
                 double(cpu.code_cycles) / kDriveCpuHz, double(cpu.controller_cycles) / kDriveCpuHz);
}

}  // namespace

bool rom_basic_ready(const Machine& m)
{
    return m.ram[kKeyCount] == 0 && current_screen(m).find("READY.") != std::string::npos;
}

void rom_place_as_loaded(Machine& m, const Prg& prg)
{
    machine_load(m, prg.load_address, prg.bytes);
    const uint16_t end = uint16_t(prg.load_address + prg.bytes.size());
    put_word(m, kLoadEnd, end);
    put_word(m, kLoadStart, prg.load_address);
    for (int pointer = 0; pointer < 3; pointer++) put_word(m, uint16_t(kVarStart + 2 * pointer), end);
    m.ram[kDevice] = 8;
    m.ram[kSecondary] = 1;
    m.ram[kStatus] = kStatusEndOfFile;
}

int rom_run(const EmulatedOptions& options, CableRegisters* cable, SimLog* log, const std::atomic<bool>& stop,
            std::atomic<bool>& nmi)
{
    std::string error;
    std::unique_ptr<RomImages> roms(new RomImages);
    if (!rom_images_load(*roms, options.kernal, options.basic, options.chargen, error)) {
        std::fprintf(stderr, "c64sim: %s\n", error.c_str());
        return 1;
    }
    sim_log_line(log, "ROM images: KERNAL %s, BASIC %s, character ROM %s", options.kernal.c_str(),
                 options.basic.c_str(), options.chargen.empty() ? "none" : options.chargen.c_str());
    Prg prg;
    const bool has_program = !options.program.empty();
    if (has_program && !prg_load_file(options.program, prg, error)) {
        std::fprintf(stderr, "c64sim: %s\n", error.c_str());
        return 1;
    }
    const MachineOptions machine_options = emulated_machine_options(options);

    std::unique_ptr<Machine> machine(new Machine);
    Machine& m = *machine;
    Host host;
    host_init(host, cable, log, machine_options);
    machine_power_on_with_roms(m, *roms, host_cable_lines(host), log, machine_options);
    // One board for the C64 and the drive: the C64 leads, the drive's side
    // of the serial lines follows it on the board's clock.
    std::unique_ptr<Board> board(new Board);
    const uint64_t clocks[] = {machine_options.cpu_hz, kDriveCpuHz};
    board_init(*board, clocks, 2);
    machine_join_board(m, *board);
    host_attach(host, m);
    std::unique_ptr<Drive1541> drive(new Drive1541);
    std::unique_ptr<SerialLines> lines(new SerialLines);
    std::unique_ptr<DriveCpuOnBoard> drive_cpu(new DriveCpuOnBoard);
    if (options.drive_off) {
        sim_log_line(log, "the drive is off: nobody answers on the serial lines");
    } else {
        if (!put_drive_on_lines(m, *board, *drive, *lines, *drive_cpu, options, log, error)) {
            std::fprintf(stderr, "c64sim: %s\n", error.c_str());
            return 1;
        }
        sim_log_line(log, "1541 on device 8 on the serial lines with %s",
                     options.disk.empty() ? "the sample disk" : options.disk.c_str());
    }

    Typist typist;
    BootSteps steps;
    ScreenOut screen;
    screen.path = options.screen;
    screen.watch.still_cycles = kScreenStillCycles;
    const uint64_t end_cycle =
        options.run_for_seconds >= 0 ? uint64_t(options.run_for_seconds * double(machine_options.cpu_hz)) : UINT64_MAX;
    uint64_t next_poll = m.cpu.cycles + kPollCycles;
    int polls = 0;
    bool ran_out = false;
    while (!stop.load(std::memory_order_relaxed)) {
        if (nmi.load(std::memory_order_relaxed)) {
            nmi.store(false);
            sim_log_line(log, "nmi");
            machine_nmi(m);
        }
        if (!host_step(host)) break;
        if (m.cpu.cycles < next_poll) continue;
        next_poll = m.cpu.cycles + kPollCycles;
        if (m.cpu.cycles >= end_cycle) {
            ran_out = true;
            break;
        }
        if (steps.ready) type_keys(m, typist);
        if (++polls < kScreenPollsPerLook) continue;
        polls = 0;
        if (!steps.ready && rom_basic_ready(m))
            on_basic_ready(m, steps, typist, has_program ? &prg : nullptr, options.keys, log);
        if (!screen.path.empty()) look_at_screen(screen, m, log);
    }
    if (!screen.path.empty() && current_screen(m) != screen.watch.written)
        write_screen(screen, current_screen(m), log, machine_seconds(m));
    if (ran_out) sim_log_line(log, "run ended after %.3f s of emulated time", machine_seconds(m));
    sim_log_line(log, "end data=%02x", unsigned(cable->data.load() & 0xFF));
    log_rom_time_spent(log, m, options.drive_off ? nullptr : lines.get());
    log_drive_code_time(log, drive_cpu->cpu);
    return emulated_report_end(log, m);
}
