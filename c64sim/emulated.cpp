// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/emulated.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "c64/machine.h"
#include "c64/prg.h"
#include "c64/rom_images.h"
#include "c64/typing.h"
#include "c64/timing.h"
#include "c64sim/host_loop.h"
#include "c64sim/rom_run.h"
#include "c64sim/sample_disk.h"
#include "c64sim/sim_log.h"
#include "cable/cable.h"
#include "drive/drive1541.h"
#include "drive/drive_cpu_board.h"
#include "drive/served_drive.h"
#include "drive/timing.h"
#include "wires/board.h"

namespace {

// The drive's lines go into the simulator's log; a block read or written
// can be held up to watch the track map fill.
struct DriveLogSink {
    SimLog* log = nullptr;
    int sector_delay_ms = 0;
    int sector_delay_blocks = 0;  // 0: every block
    int paused = 0;               // blocks held up so far
};

bool is_block_line(const char* text)
{
    return std::strncmp(text, "read track", 10) == 0 || std::strncmp(text, "write track", 11) == 0;
}

void drive_log_line(void* context, const char* text)
{
    DriveLogSink& sink = *static_cast<DriveLogSink*>(context);
    sim_log_line(sink.log, "drive: %s", text);
    if (sink.sector_delay_ms <= 0 || !is_block_line(text)) return;
    if (sink.sector_delay_blocks > 0 && sink.paused >= sink.sector_delay_blocks) return;
    sink.paused++;
    std::this_thread::sleep_for(std::chrono::milliseconds(sink.sector_delay_ms));
}

uint64_t c64_hz(const EmulatedOptions& options) { return options.ntsc ? kC64NtscHz : kC64PalHz; }

// Where the emulated time went: the bytes on the serial bus, the drive's
// own jobs (seeks, waits for sectors, verifies, spin-up, retries) and its
// formats, and the program's own cycles (the KERNAL calls' work included),
// asleep on an unchanged cable or running. The drive's parts count only
// when the machine waited for them (--real-speed).
void log_time_spent(SimLog* log, const Machine& m, const Drive1541& drive)
{
    auto seconds_of = [&](uint64_t cycles) { return double(cycles) / double(m.options.cpu_hz); };
    const double format = m.options.drive_real_time ? double(drive.format_us) / 1e6 : 0.0;
    const double drive_work = seconds_of(m.drive_cycles - m.serial_bus_cycles) - format;
    const double program = seconds_of(m.cpu.cycles - m.drive_cycles - m.waited_cycles);
    sim_log_line(log,
                 "time: serial bus %.1f s, the drive's jobs %.1f s, formatting %.1f s, the program %.1f s "
                 "running and %.1f s asleep on the cable",
                 seconds_of(m.serial_bus_cycles), drive_work, format, program, seconds_of(m.waited_cycles));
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

// Drive code that stopped the drive stops the run: the C64 would wait on
// a drive that no longer answers.
void stop_on_drive_stop(void* context, const char* message)
{
    machine_stop(*static_cast<Machine*>(context), std::string("the drive stopped: ") + message);
}

bool insert_disk(Drive1541& drive, const EmulatedOptions& options, std::string& error)
{
    if (!drive_set_power_on_message(drive, options.dos_message)) {
        error = "the DOS message must be printable ASCII of at most " + std::to_string(kPowerOnMessageMax) +
                " characters";
        return false;
    }
    if (options.disk.empty()) return drive_insert_image(drive, sample_disk_image(), options.write_protect, error);
    return drive_insert_file(drive, options.disk, options.write_protect, error);
}

}  // namespace

int emulated_report_end(SimLog* log, const Machine& m)
{
    sim_log_line(log, "emulated time %.6f s (%llu cycles, %llu of them waiting on the cable)", machine_seconds(m),
                 (unsigned long long)m.cpu.cycles, (unsigned long long)m.waited_cycles);
    if (m.state == MachineState::stopped) {
        std::fprintf(stderr, "c64sim: the C64 stopped: %s\n", m.stop_message.c_str());
        return 1;
    }
    return 0;
}

bool emulated_check(const EmulatedOptions& options, std::string& error)
{
    Prg prg;
    if ((options.kernal.empty() || !options.program.empty()) && !prg_load_file(options.program, prg, error))
        return false;
    if (!options.kernal.empty()) {
        std::unique_ptr<RomImages> roms(new RomImages);
        if (!rom_images_load(*roms, options.kernal, options.basic, options.chargen, error)) return false;
        Typist typist;
        if (!typist_add(typist, options.keys, error)) return false;
    }
    std::unique_ptr<Drive1541> drive(new Drive1541);
    return insert_disk(*drive, options, error);
}

MachineOptions emulated_machine_options(const EmulatedOptions& options)
{
    MachineOptions machine_options;
    machine_options.real_speed = options.real_speed;
    machine_options.drive_real_time = options.drive_real_time;
    machine_options.glitches = options.glitches;
    machine_options.seed = options.seed;
    machine_options.glitch_gap_seconds = options.glitch_gap_seconds;
    machine_options.cpu_hz = c64_hz(options);
    return machine_options;
}

int emulated_run(const EmulatedOptions& options, CableRegisters* cable, SimLog* log, const std::atomic<bool>& stop,
                 std::atomic<bool>& nmi)
{
    if (!options.kernal.empty()) return rom_run(options, cable, log, stop, nmi);
    std::string error;
    Prg prg;
    if (!prg_load_file(options.program, prg, error)) {
        std::fprintf(stderr, "c64sim: %s\n", error.c_str());
        return 1;
    }
    const MachineOptions machine_options = emulated_machine_options(options);

    std::unique_ptr<Drive1541> drive(new Drive1541);
    DriveLogSink sink{log, options.sector_delay_ms, options.sector_delay_blocks};
    drive->log.line = drive_log_line;
    drive->log.context = &sink;
    if (!insert_disk(*drive, options, error)) {
        std::fprintf(stderr, "c64sim: %s\n", error.c_str());
        return 1;
    }

    std::unique_ptr<Machine> machine(new Machine);
    Machine& m = *machine;
    // The C64 and the drive behind its served calls on one board: the C64
    // leads, the drive keeps the board's time. The drive's own CPU is on the
    // board too, on the serial lines that CIA 2 drives: it runs only the
    // code M-E starts, while the served calls go to the DOS.
    Host host;
    host_init(host, cable, log, machine_options);
    std::unique_ptr<Board> board(new Board);
    const uint64_t clocks[] = {machine_options.cpu_hz, kDriveCpuHz};
    board_init(*board, clocks, 2);
    std::unique_ptr<ServedDrive> served(new ServedDrive);
    std::unique_ptr<DriveCpuOnBoard> drive_cpu(new DriveCpuOnBoard);
    const ServedBus bus = options.drive_off ? ServedBus{} : served_drive_bus(*served);
    machine_power_on(m, host_cable_lines(host), bus, log, machine_options);
    machine_join_board(m, *board);
    if (!options.drive_off) {
        served_drive_join(*served, *drive, *board, options.drive_real_time, 0);
        drive_cpu_join(*drive_cpu, *drive, *board, nullptr, 1, 0, machine_options.cpu_hz);
        drive_cpu->on_stop = stop_on_drive_stop;
        drive_cpu->stop_context = &m;
        served_drive_use_cpu(*served, drive_cpu->board_place);
    }
    machine_load(m, prg.load_address, prg.bytes);
    const uint16_t start = options.start >= 0 ? uint16_t(options.start) : prg.start_address;
    sim_log_line(log, "program $%04X-$%04X, started at $%04X on %s C64%s%s", unsigned(prg.load_address),
                 unsigned(prg.load_address + prg.bytes.size() - 1), unsigned(start),
                 options.ntsc ? "an NTSC" : "a PAL", !options.real_speed        ? ""
                 : options.drive_real_time ? " at the real speed"
                                           : " at the real clock, the drive answering at once",
                 options.drive_off ? ", the drive off" : "");
    kernal_type(m, options.keys);
    machine_sys(m, start);
    host_attach(host, m);
    host_run(host, stop, &nmi);
    kernal_flush_screen(m);

    sim_log_line(log, "end data=%02x", unsigned(cable->data.load() & 0xFF));
    log_time_spent(log, m, *drive);
    log_drive_code_time(log, drive_cpu->cpu);
    return emulated_report_end(log, m);
}
