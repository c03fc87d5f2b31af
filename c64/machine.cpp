// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/machine.h"

#include <cstring>

#include "c64/board_io.h"
#include "c64/timing.h"
#include "wires/event_log.h"

namespace {

constexpr uint8_t kRomByte = 0x00;       // what the ROMs read where the machine has no content
constexpr uint8_t kCableLines = 0x1F;
constexpr uint8_t kStatusToggle = 0x80;  // status bit 7, which the PC's port inverts
constexpr uint8_t kSysStack = 0xF8;

bool in_basic_rom(uint16_t a) { return a >= 0xA000 && a < 0xC000; }
bool in_io(uint16_t a) { return a >= 0xD000 && a < 0xE000; }
bool is_cia1(uint16_t a) { return a >= 0xDC00 && a < 0xDD00; }

uint8_t kernal_rom_byte(uint16_t a)
{
    switch (a) {
    case 0xFFFA: return uint8_t(kNmiEntry);
    case 0xFFFB: return uint8_t(kNmiEntry >> 8);
    case 0xFFFC: return uint8_t(kResetEntry);
    case 0xFFFD: return uint8_t(kResetEntry >> 8);
    case 0xFFFE: return uint8_t(kIrqEntry);
    case 0xFFFF: return uint8_t(kIrqEntry >> 8);
    default: return kRomByte;
    }
}

uint8_t rom_byte(const Machine& m, uint16_t a)
{
    if (in_basic_rom(a)) return m.roms->basic[a - 0xA000];
    if (in_io(a)) return m.roms->chargen[a - 0xD000];
    return m.roms->kernal[a - 0xE000];
}

uint8_t read_callback(void* context, uint16_t a) { return machine_read(*static_cast<Machine*>(context), a); }
void write_callback(void* context, uint16_t a, uint8_t v) { machine_write(*static_cast<Machine*>(context), a, v); }

// What the core reads and writes without a call, for the banking as it is:
// RAM, and the ROM images where they are banked in (a write goes into the
// RAM beneath). The callbacks keep the 6510's port, the writes to page 0
// (the port, and the keyboard buffer's count the host watches), I/O and the
// areas the served KERNAL fills itself.
void map_memory(Machine& m)
{
    M6502& cpu = m.cpu;
    m6502_use_flat_memory(cpu, m.ram);
    m6502_map_pages(cpu, 0x00, 1, m.ram, nullptr);
    cpu.reads_called_below = 2;
    const bool roms = m.roms != nullptr;
    const uint8_t* basic = !m.banking.basic ? m.ram + 0xA000 : roms ? m.roms->basic : nullptr;
    m6502_map_pages(cpu, 0xA0, 0x20, basic, m.ram + 0xA000);
    const uint8_t* below_io = m.ram + 0xD000;
    if (m.banking.charrom) below_io = roms ? m.roms->chargen : nullptr;
    if (m.banking.io) m6502_map_pages(cpu, 0xD0, 0x10, nullptr, nullptr);
    else m6502_map_pages(cpu, 0xD0, 0x10, below_io, m.ram + 0xD000);
    const uint8_t* kernal = !m.banking.kernal ? m.ram + 0xE000 : roms ? m.roms->kernal : nullptr;
    m6502_map_pages(cpu, 0xE0, 0x20, kernal, m.ram + 0xE000);
}

// The first cycle at which one of the chips changes by itself as the CPU
// meets it: a timer's underflow, a bad line or the raster's compare line.
uint64_t next_chip_event(const Machine& m)
{
    uint64_t next = cia_cycles_to_next_event(m.cia1);
    const uint64_t cia2 = cia_cycles_to_next_event(m.cia2);
    if (cia2 < next) next = cia2;
    const uint64_t vic = vic_cycles_to_next_event(m.vic);
    if (vic < next) next = vic;
    return next == UINT64_MAX ? UINT64_MAX : m.chips_cycle + next;
}

// Runs the chips from where they are to the CPU's cycle; a bad line that
// begins meanwhile holds the CPU for its cycles, while the chips run on.
// The interrupt lines then follow them.
void run_chips(Machine& m)
{
    uint64_t passed = m.cpu.cycles - m.chips_cycle;
    while (passed) {
        cia_tick(m.cia1, passed);
        const int bad_lines = board_tick(m, passed);
        passed = uint64_t(bad_lines) * kVicBadLineCycles;
        m.cpu.cycles += passed;
    }
    m.chips_cycle = m.cpu.cycles;
    m.chips_due = next_chip_event(m);
    board_update_interrupts(m);
}

// The registers whose values depend on the time: the VIC's, and a CIA's
// timers, interrupts and the rest beyond its ports.
bool timed_register(uint16_t a)
{
    if (a < 0xD400) return true;
    return a >= 0xDC00 && a < 0xDE00 && (a & 0x0F) >= kCiaTaLo;
}

// What the PC's data lines do to port A: a line at 0 pulls its pin low.
void take_cable_lines(Machine& m)
{
    uint8_t lines = kCableLines;
    if (cable_lines_present(m.cable)) {
        const uint32_t word = m.cable.read(m.cable.context);
        if (word == m.cable_seen) m.unchanged_reads++;
        else m.unchanged_reads = 0;
        m.cable_seen = word;
        lines = uint8_t(word & kCableLines);
    }
    m.cable_port_a = uint8_t(0xE0 | (lines & kCableLines));
    m.cia1.a.outside = m.cable_port_a;
}

// Held keys join port A's lines with port B's: each port finds the other's
// low lines on the lines its keys join them to.
void join_keys(Machine& m, uint8_t cable_outside)
{
    uint8_t a = uint8_t((m.cia1.a.latch | ~m.cia1.a.ddr) & cable_outside);
    uint8_t b = uint8_t(m.cia1.b.latch | ~m.cia1.b.ddr);
    key_matrix_levels(m.keys, a, b);
    m.cia1.a.outside = uint8_t(cable_outside & a);
    m.cia1.b.outside = b;
}

void put_cable_status(Machine& m)
{
    const uint8_t status = machine_cable_status(m);
    if (status == m.status_written) return;
    m.status_written = status;
    if (m.cable.write) m.cable.write(m.cable.context, status);
}

uint8_t cia1_read(Machine& m, uint16_t a)
{
    const uint8_t reg = uint8_t(a & 0x0F);
    if (reg == kCiaPra) take_cable_lines(m);
    if (m.roms && (reg == kCiaPra || reg == kCiaPrb)) join_keys(m, m.cable_port_a);
    const uint8_t value = cia_read(m.cia1, reg);
    if (reg == kCiaIcr) board_update_interrupts(m);  // the only read that changes the chip's interrupt
    return value;
}

void cia1_write(Machine& m, uint16_t a, uint8_t v)
{
    cia_write(m.cia1, uint8_t(a & 0x0F), v);
    if (m.roms) join_keys(m, m.cable_port_a);
    board_update_interrupts(m);
    put_cable_status(m);
}

void serve_basic(Machine& m)
{
    if (m.cpu.pc == kBasicReturnAddress) {
        m.state = MachineState::returned;
        event_log_line(m.log, "program returned to BASIC after %llu cycles", (unsigned long long)m.cpu.cycles);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "a jump into BASIC's ROM at $%04X", unsigned(m.cpu.pc));
    machine_stop(m, text);
}

// One instruction from the ROMs or RAM; a bad line that begins meanwhile
// holds the CPU for its cycles, while the chips run on (brought up once
// their next event has come).
void step_with_roms(Machine& m)
{
    const bool in_kernal = m.cpu.pc >= 0xE000 && m.banking.kernal;
    const uint64_t before = m.cpu.cycles;
    m6502_step(m.cpu);
    if (m.cpu.halted) {
        machine_stop(m, m6502_halt_message(m.cpu));
        return;
    }
    if (m.cpu.cycles >= m.chips_due) run_chips(m);
    if (in_kernal) m.kernal_rom_cycles += m.cpu.cycles - before;
}

// CIA 2 and the VIC as the KERNAL's IOINIT and screen set-up leave them:
// CIA 2's port A with the VIC's bank 0 and the serial lines' outputs
// released, the screen on (25 rows, YSCROLL 3) at $0400.
void set_up_served_chips(Machine& m)
{
    cia_reset(m.cia2);
    m.cia2.a.ddr = 0x3F;
    m.cia2.a.latch = 0x07;
    m.cia2.a.outside = 0xFF;
    vic_reset(m.vic);
    vic_write(m.vic, kVicRegControl1, 0x1B);
    vic_write(m.vic, kVicRegMemory, 0x14);
}

}  // namespace

uint8_t machine_read(Machine& m, uint16_t a)
{
    if (a < 2) return cpu_port_read(m.port, a);
    if (in_io(a) && m.banking.io && timed_register(a)) machine_bring_chips_up(m);
    if (m.roms) {
        if (in_basic_rom(a) && m.banking.basic) return rom_byte(m, a);
        if (in_io(a) && m.banking.io) return is_cia1(a) ? cia1_read(m, a) : board_io_read(m, a);
        if (in_io(a) && m.banking.charrom) return rom_byte(m, a);
        if (a >= 0xE000 && m.banking.kernal) return rom_byte(m, a);
        return m.ram[a];
    }
    if (in_basic_rom(a) && m.banking.basic) return kRomByte;
    if (in_io(a)) {
        if (m.banking.io) return is_cia1(a) ? cia1_read(m, a) : board_io_read(m, a);
        if (m.banking.charrom) return kRomByte;
    }
    if (a >= 0xE000 && m.banking.kernal) return kernal_rom_byte(a);
    return m.ram[a];
}

void machine_write(Machine& m, uint16_t a, uint8_t v)
{
    if (a < 2) {
        cpu_port_write(m.port, a, v);
        m.banking = cpu_port_banking(m.port);
        map_memory(m);
    } else if (in_io(a) && m.banking.io) {
        const bool timed = timed_register(a);
        if (timed) machine_bring_chips_up(m);
        if (is_cia1(a)) cia1_write(m, a, v);
        else board_io_write(m, a, v);
        if (timed) m.chips_due = next_chip_event(m);  // a timer started, for example
        return;
    }
    if (a == kKeyCount && v > m.ram[a]) m.key_count_rose = true;
    m.ram[a] = v;  // the RAM under a ROM takes the write
}

uint8_t machine_cable_status(const Machine& m)
{
    const uint8_t lines = uint8_t(cia_pins(m.cia1.b) & kCableLines);
    return uint8_t(((lines & 0x0F) << 3) | ((lines & 0x10) ? 0 : kStatusToggle));
}

void machine_add_cycles(Machine& m, uint64_t cycles)
{
    machine_bring_chips_up(m);
    m.cpu.cycles += cycles;
    cia_tick(m.cia1, cycles);
    board_tick(m, cycles);
    board_update_interrupts(m);
    m.chips_cycle = m.cpu.cycles;
    m.chips_due = next_chip_event(m);
}

void machine_bring_chips_up(Machine& m)
{
    if (m.cpu.cycles != m.chips_cycle) run_chips(m);
}

void machine_keys_changed(Machine& m)
{
    if (!m.roms) return;
    join_keys(m, m.cable_port_a);
    put_cable_status(m);
}

void machine_stop(Machine& m, const std::string& message)
{
    if (m.state != MachineState::running) return;
    m.state = MachineState::stopped;
    m.stop_message = message;
    event_log_line(m.log, "stopped: %s", message.c_str());
}

double machine_seconds(const Machine& m) { return double(m.cpu.cycles) / double(m.options.cpu_hz); }

void machine_power_on(Machine& m, const CableLines& cable, const ServedBus& served, EventLog* log,
                      const MachineOptions& options)
{
    m.cpu = M6502{};
    m.cpu.read = read_callback;
    m.cpu.write = write_callback;
    m.cpu.context = &m;
    std::memset(m.ram, 0, sizeof m.ram);
    m.roms = nullptr;
    m.port = CpuPort{};
    m.banking = cpu_port_banking(m.port);
    map_memory(m);

    // CIA 1 as the KERNAL leaves it: port A outputs (the keyboard columns,
    // column 7 selected), port B inputs, timer A running continuously with
    // its interrupt on.
    cia_reset(m.cia1);
    m.cia1.a.ddr = 0xFF;
    m.cia1.a.latch = 0x7F;
    m.cia1.b.ddr = 0x00;
    m.cia1.b.latch = 0xFF;
    const uint16_t latch = options.cpu_hz == kC64NtscHz ? kKernalNtscTimerALatch : kKernalTimerALatch;
    m.cia1.timer_a.latch = latch;
    m.cia1.timer_a.counter = latch;
    m.cia1.timer_a.control = kCiaCrStart;
    m.cia1.icr_mask = kCiaIntTimerA;
    m.vic = Vic{};
    if (options.cpu_hz == kC64NtscHz) vic_use_ntsc(m.vic);
    set_up_served_chips(m);

    kernal_power_on(m);
    m.cable = cable;
    m.board = nullptr;
    m.board_place = -1;
    m.served = served;
    m.log = log;
    m.options = options;
    m.cable_seen = cable_lines_present(cable) ? cable.read(cable.context) : 0;
    m.unchanged_reads = 0;
    m.waited_cycles = 0;
    m.drive_cycles = 0;
    m.serial_bus_cycles = 0;
    m.status_written = -1;
    m.state = MachineState::running;
    m.stop_message.clear();
    kernal_seed(m, options.seed);
    m.chips_cycle = m.cpu.cycles;
    m.chips_due = next_chip_event(m);
    take_cable_lines(m);
    put_cable_status(m);
}

void machine_power_on_with_roms(Machine& m, const RomImages& roms, const CableLines& cable,
                                EventLog* log, const MachineOptions& options)
{
    machine_power_on(m, cable, ServedBus{}, log, options);
    // Nothing of what the served KERNAL set up: the chips and the 6510's
    // port as the reset leaves them (the port's lines inputs, so the pull-ups
    // bank in BASIC, I/O and the KERNAL), and RAM as the ROMs find it.
    std::memset(m.ram, 0, sizeof m.ram);
    m.kernal = KernalState{};
    m.roms = &roms;
    m.port.ddr = 0;
    m.port.latch = 0;
    m.banking = cpu_port_banking(m.port);
    map_memory(m);
    cia_reset(m.cia1);
    cia_reset(m.cia2);
    vic_reset(m.vic);
    std::memset(m.colour_ram, 0, sizeof m.colour_ram);
    key_release_all(m.keys);
    if (m.board) serial_bus_pull(m.board->serial, kSerialPartyC64, 0);
    m.nmi_line_low = false;
    m.key_count_rose = false;
    m6502_reset(m.cpu);
    m6502_set_irq(m.cpu, false);
    // The reset's own cycles pass before the chips start counting.
    m.chips_cycle = m.cpu.cycles;
    m.chips_due = next_chip_event(m);
    m.status_written = -1;
    take_cable_lines(m);
    join_keys(m, m.cable_port_a);
    put_cable_status(m);
    event_log_line(log, "power-on with ROM images: reset vector $%04X at %.6f s", unsigned(m.cpu.pc),
                 machine_seconds(m));
}

bool machine_join_board(Machine& m, Board& board)
{
    const int place = board_add(board, m.options.cpu_hz, &m.cpu.cycles, nullptr, nullptr);
    if (place < 0) return false;
    m.board = &board;
    m.board_place = place;
    return true;
}

void machine_load(Machine& m, uint16_t address, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); i++) m.ram[uint16_t(address + i)] = bytes[i];
}

void machine_sys(Machine& m, uint16_t address)
{
    m.cpu.a = m.ram[0x030C];
    m.cpu.x = m.ram[0x030D];
    m.cpu.y = m.ram[0x030E];
    m.cpu.p = uint8_t((m.ram[0x030F] | kFlagU) & ~kFlagB);
    m.cpu.s = kSysStack;
    const uint16_t back = uint16_t(kBasicReturnAddress - 1);
    m.ram[0x100 + m.cpu.s--] = uint8_t(back >> 8);
    m.ram[0x100 + m.cpu.s--] = uint8_t(back);
    m.cpu.pc = address;
}

bool machine_step(Machine& m)
{
    if (m.state != MachineState::running) return false;
    const uint16_t pc = m.cpu.pc;
    if (m.roms) step_with_roms(m);
    else if (pc >= 0xE000 && m.banking.kernal) kernal_serve(m);
    else if (in_basic_rom(pc) && m.banking.basic) serve_basic(m);
    else {
        m6502_step(m.cpu);
        if (m.cpu.halted) {
            machine_stop(m, m6502_halt_message(m.cpu));
            return false;
        }
        if (m.cpu.cycles >= m.chips_due) run_chips(m);
    }
    return m.state == MachineState::running;
}

bool machine_run_cycles(Machine& m, uint64_t cycles)
{
    const uint64_t end = m.cpu.cycles + cycles;
    while (m.cpu.cycles < end)
        if (!machine_step(m)) return false;
    return true;
}

void machine_nmi(Machine& m) { m6502_nmi(m.cpu); }
