#include "c64sim/emulated.h"

#include <cstdio>
#include <memory>

#include "c64/machine.h"
#include "c64/prg.h"
#include "c64/timing.h"
#include "c64sim/sim_log.h"
#include "cable/cable.h"

bool emulated_check(const EmulatedOptions& options, std::string& error)
{
    Prg prg;
    return prg_load_file(options.program, prg, error);
}

int emulated_run(const EmulatedOptions& options, CableRegisters* cable, SimLog* log, const std::atomic<bool>& stop,
                 std::atomic<bool>& nmi)
{
    std::string error;
    Prg prg;
    if (!prg_load_file(options.program, prg, error)) {
        std::fprintf(stderr, "c64sim: %s\n", error.c_str());
        return 1;
    }
    MachineOptions machine_options;
    machine_options.real_speed = options.real_speed;
    machine_options.glitches = options.glitches;
    machine_options.seed = options.seed;

    std::unique_ptr<Machine> machine(new Machine);  // 64 KiB of RAM: too big for the stack of a signal-driven main
    Machine& m = *machine;
    machine_power_on(m, cable, nullptr, log, machine_options);
    machine_load(m, prg.load_address, prg.bytes);
    const uint16_t start = options.start >= 0 ? uint16_t(options.start) : prg.start_address;
    sim_log_line(log, "program $%04X-$%04X, started at $%04X%s", unsigned(prg.load_address),
                 unsigned(prg.load_address + prg.bytes.size() - 1), unsigned(start),
                 options.real_speed ? " at the real speed" : "");
    kernal_type(m, options.keys);
    machine_sys(m, start);
    machine_run(m, stop, &nmi);

    sim_log_line(log, "end data=%02x", unsigned(cable->data.load() & 0xFF));
    sim_log_line(log, "emulated time %.6f s (%llu cycles, %llu of them waiting on the cable)", machine_seconds(m),
                 (unsigned long long)m.cpu.cycles, (unsigned long long)m.waited_cycles);
    if (m.state == MachineState::stopped) {
        std::fprintf(stderr, "c64sim: the C64 stopped: %s\n", m.stop_message.c_str());
        return 1;
    }
    return 0;
}
