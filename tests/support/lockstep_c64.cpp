// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/lockstep_c64.h"

#include <cstdio>
#include <cstdlib>

#include "c64/prg.h"
#include "c64/timing.h"
#include "drive/timing.h"
#include "tests/support/test_cable.h"
#include "tests/support/test_console.h"

// The PC's pauses cost the C64 nothing in lock-step: they take no time.
extern "C" void __wrap__Z8delay_msi(int) {}

namespace {

// Reads of an unchanged port A after which the C64 is taken to wait for the
// PC without an answer (the machine itself would sleep on the cable at 200).
constexpr uint32_t kQuietReads = 150;
constexpr uint64_t kLongestAnswer = 50000000;  // cycles: a C64 that never answers
constexpr uint64_t kStartUp = 2500000;         // cycles: past vorlink64's save offer
// Reads of the PC with no write between after which it is taken to wait for
// the C64 to move on its own (a watchdog, say), and the C64's cycles it is
// then given before each further read.
constexpr uint32_t kStuckReads = 1000;
constexpr uint64_t kStuckSlice = 2000;

LockstepC64* the_rig = nullptr;

uint8_t shown(const LockstepC64& rig) { return uint8_t(rig.cable.status.load() & 0xFF); }

[[noreturn]] void give_up(const char* what, const Machine& m)
{
    std::fprintf(stderr, "lockstep C64: %s %s\n", what, m.stop_message.c_str());
    std::abort();
}

// One machine step and the board's machines that are then due: the host's
// step without its glitches, sleep on the cable or pacing.
bool step(Machine& m)
{
    if (!machine_step(m)) give_up("the C64 stopped:", m);
    if (m.board && board_due(*m.board, m.board_place))
        board_run_due(*m.board, board_reached(*m.board, m.board_place));
    return true;
}

void count_sweeps(LockstepC64& rig, uint8_t value)
{
    const int v = value & 0x1F;
    if (value == v && v == rig.sweep_next) {
        if (++rig.sweep_next == 32) {
            rig.sweeps++;
            rig.sweep_next = 0;
        }
    } else {
        rig.sweep_next = value == 0 ? 1 : 0;
    }
}

// Runs the C64 until its status changes or it waits for the PC unanswered.
void run_until_answer(LockstepC64& rig)
{
    Machine& m = *rig.machine;
    const uint8_t before = shown(rig);
    const uint64_t start = m.cpu.cycles;
    while (shown(rig) == before) {
        step(m);
        // It has taken the write in, and polls on without an answer.
        if (m.cable_seen == cable_far_data(&rig.cable) && m.unchanged_reads >= kQuietReads) break;
        if (m.cpu.cycles - start > kLongestAnswer) give_up("the C64 did not answer", m);
    }
    if (shown(rig) != before && rig.costs) rig.costs->push_back(m.cpu.cycles - start);
    rig.pc_view = rig.to_pc ? rig.to_pc(rig.writes, shown(rig)) : shown(rig);
}

// A PC that keeps reading without a write waits for a C64 that moves on
// its own: the C64 runs on in slices, and what it shows reaches the PC.
uint8_t on_pc_read()
{
    LockstepC64& rig = *the_rig;
    if (++rig.reads_since_write < kStuckReads) return rig.pc_view;
    Machine& m = *rig.machine;
    const uint8_t before = shown(rig);
    const uint64_t end = m.cpu.cycles + kStuckSlice;
    while (m.cpu.cycles < end && shown(rig) == before) step(m);
    if (shown(rig) != before) rig.pc_view = shown(rig);
    return rig.pc_view;
}

void on_pc_write(uint8_t value)
{
    LockstepC64& rig = *the_rig;
    rig.writes++;
    rig.reads_since_write = 0;
    count_sweeps(rig, value);
    const uint8_t glitched = rig.to_c64 ? rig.to_c64(rig.writes, value) : value;
    if (glitched != value) {
        // The C64 sees the wrong lines until it has answered them or waits
        // on them; then the glitch is over.
        cable_pc_write(&rig.cable, glitched);
        std::vector<uint64_t>* costs = rig.costs;
        rig.costs = nullptr;
        run_until_answer(rig);
        rig.costs = costs;
    }
    cable_pc_write(&rig.cable, value);
    run_until_answer(rig);
}

}  // namespace

LockstepC64::~LockstepC64()
{
    if (the_rig == this) {
        test_cable_reset();
        the_rig = nullptr;
    }
    sim_log_close(log);
}

uint8_t lockstep_status(const LockstepC64& rig) { return shown(rig); }

bool lockstep_start(LockstepC64& rig, const std::string& prg_path, const std::vector<uint8_t>& disk,
                    std::string& error)
{
    Prg prg;
    if (!prg_load_file(prg_path, prg, error)) return false;
    if (!drive_insert_image(*rig.drive, disk, false, error)) return false;
    if (!sim_log_open(rig.log, rig.dir.file("log"), error)) return false;
    cable_init(&rig.cable, "emulated");
    Machine& m = *rig.machine;
    const MachineOptions options;
    host_init(rig.host, &rig.cable, &rig.log, options);
    const uint64_t clocks[] = {kPalCpuHz, kDriveCpuHz};
    board_init(rig.board, clocks, 2);
    machine_power_on(m, host_cable_lines(rig.host), served_drive_bus(rig.served), &rig.log, options);
    machine_join_board(m, rig.board);
    served_drive_join(rig.served, *rig.drive, rig.board, options.drive_real_time, 0);
    host_attach(rig.host, m);
    machine_load(m, prg.load_address, prg.bytes);
    machine_sys(m, prg.start_address);
    while (m.cpu.cycles < kStartUp || m.unchanged_reads < kQuietReads) step(m);

    the_rig = &rig;
    test_cable_reset();
    test_console_reset();
    rig.pc_view = shown(rig);
    ScriptedPeer peer;
    peer.on_write = on_pc_write;
    peer.on_read = on_pc_read;
    test_cable_script(peer);
    return true;
}
