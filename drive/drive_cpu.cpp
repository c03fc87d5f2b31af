// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/drive_cpu.h"

#include <cstdio>

#include "drive/drive1541.h"
#include "m6502/opcodes.h"

namespace {

// The board: A15 selects the ROM; below it A13 and A14 are not decoded.
constexpr uint16_t kRomStart = 0x8000;
constexpr uint16_t kDecodedMask = 0x1FFF;
constexpr uint16_t kVia1Start = 0x1800;
constexpr uint16_t kVia2Start = 0x1C00;

// Addresses in the ROM where the DOS takes over again, kept out of drive
// code's reach: the command loop after M-E's code returns, and the end of
// the DOS's interrupt routine after an execute job's code returns.
constexpr uint16_t kDosCommandLoop = 0xFF00;
constexpr uint16_t kInterruptReturn = 0xFF10;
// The stack pointer as the DOS's command loop has it ($45, the top of the
// DOS's stack) less the return address of the command's call.
constexpr uint8_t kDosStackTop = 0x45;
// The DOS's interrupt routine beyond the 7 cycles of the 6502's entry: the
// registers saved and restored, the flags looked at, the job queue scanned.
// An estimate from the routines' length; a job's own wait comes on top.
constexpr uint64_t kInterruptRoutineCycles = 100;
// The DOS's power-on set-up of the chips.
constexpr uint8_t kVia1PortBDirections = kPortBDataOut | kPortBClockOut | kPortBAtnAck;
constexpr uint8_t kVia2PortBDirections = 0x6F;
constexpr uint16_t kControllerLatch = 0x3A00;
constexpr uint8_t kAcrT1FreeRunning = 0x41;
constexpr uint8_t kVia2Pcr = 0xEE;

uint64_t now_of(const DriveCpu& c)
{
    return c.cpu.cycles;
}

void stop(DriveCpu& c, const char* what, uint16_t address)
{
    if (c.state == DriveCpuState::stopped) return;
    std::snprintf(c.stop_message, sizeof c.stop_message,
                  "drive code %s $%04X in the drive's ROM, which is not emulated", what, address);
    c.state = DriveCpuState::stopped;
    drive_log(c.drive->log, "%s", c.stop_message);
}

// --- the lines --------------------------------------------------------------

void put_pulls(DriveCpu& c)
{
    serial_bus_pull(*c.bus, c.party, drive_cpu_pulls(c.via1, c.levels));
}

// The lines as they stand at drive cycle `at`: port B's inputs, CA1 and
// the ATN acknowledge gate follow them.
void sample_lines(DriveCpu& c, uint64_t at)
{
    c.levels = serial_bus_levels(*c.bus);
    const bool atn_low = (c.levels & kSerialAtn) == 0;
    uint8_t pins = uint8_t(kPortBDataOut | kPortBClockOut | kPortBAtnAck);
    if (!(c.levels & kSerialData)) pins |= kPortBDataIn;
    if (!(c.levels & kSerialClock)) pins |= kPortBClockIn;
    if (atn_low) pins |= kPortBAtnIn;
    pins |= uint8_t(((c.drive->device - kDriveDevice) << 5) & kPortBDevice);
    c.via1.pins_b = pins;
    via_set_ca1(c.via1, atn_low, at);
    if (c.state != DriveCpuState::dos) put_pulls(c);
}

void sample_mechanism(DriveCpu& c)
{
    uint8_t pins = 0xFF;
    if (c.drive->disk.present && c.drive->disk.write_protected) pins &= uint8_t(~kPortBWriteProtect);
    c.via2.pins_b = pins;
}

// The controller's outputs on VIA 2's port B: motor and stepper phase.
void show_mechanism(DriveCpu& c)
{
    const Mechanism& m = c.drive->mechanism;
    const int phase = (2 * (m.head_track - 1)) & kPortBStepper;
    uint8_t orb = uint8_t(c.via2.orb & ~(kPortBStepper | kPortBMotor));
    orb |= uint8_t(phase);
    if (m.motor_on) orb |= kPortBMotor;
    c.via2.orb = orb;
    sample_mechanism(c);
}

// --- memory ----------------------------------------------------------------

uint64_t access_moment(const DriveCpu& c, bool write)
{
    return c.instruction_start + (write ? c.write_offset : c.read_offset);
}

uint8_t read_memory(void* context, uint16_t address)
{
    DriveCpu& c = *static_cast<DriveCpu*>(context);
    if (address >= kRomStart) {
        stop(c, "reads", address);
        return 0;
    }
    const uint16_t decoded = address & kDecodedMask;
    if (decoded < kDriveRamSize) return c.drive->memory.ram[decoded];
    if (decoded >= kVia2Start) {
        sample_mechanism(c);
        return via_read(c.via2, uint8_t(decoded & 0x0F), access_moment(c, false));
    }
    if (decoded >= kVia1Start) {
        const uint64_t at = access_moment(c, false);
        if (c.sync) c.sync(c.sync_context, c64_cycle_of(at, c.c64_hz));
        sample_lines(c, at);
        return via_read(c.via1, uint8_t(decoded & 0x0F), at);
    }
    return uint8_t(address >> 8);  // nothing answers: the bus keeps the address's high byte
}

void write_memory(void* context, uint16_t address, uint8_t value)
{
    DriveCpu& c = *static_cast<DriveCpu*>(context);
    if (address >= kRomStart) {
        stop(c, "writes", address);
        return;
    }
    const uint16_t decoded = address & kDecodedMask;
    if (decoded < kDriveRamSize) {
        c.drive->memory.ram[decoded] = value;
    } else if (decoded >= kVia2Start) {
        via_write(c.via2, uint8_t(decoded & 0x0F), value, access_moment(c, true));
    } else if (decoded >= kVia1Start) {
        const uint64_t at = access_moment(c, true);
        if (c.sync) c.sync(c.sync_context, c64_cycle_of(at, c.c64_hz));
        sample_lines(c, at);
        via_write(c.via1, uint8_t(decoded & 0x0F), value, at);
        put_pulls(c);
    }
}

// Reads without side effects, to look at an instruction before it runs.
uint8_t peek(const DriveCpu& c, uint16_t address)
{
    const uint16_t decoded = address & kDecodedMask;
    if (address >= kRomStart || decoded >= kDriveRamSize) return 0;
    return c.drive->memory.ram[decoded];
}

bool is_via1(uint16_t address)
{
    return address < kRomStart && (address & kDecodedMask & 0x1C00) == kVia1Start;
}

// Where the instruction at PC makes its data access, and whether it is on
// VIA 1: a load or store on its last cycle (one later for a page crossed),
// a read-modify-write reads two cycles before its final write.
bool look_at_instruction(DriveCpu& c, uint64_t& first_via1_access)
{
    const uint16_t pc = c.cpu.pc;
    const M6502Opcode& op = kM6502Opcodes[peek(c, pc)];
    const uint16_t operand = uint16_t(peek(c, uint16_t(pc + 1)) | peek(c, uint16_t(pc + 2)) << 8);
    uint16_t base = 0, address = 0;
    bool memory_operand = true;
    switch (op.mode) {
    case kAbsolute: base = address = operand; break;
    case kAbsoluteX: base = operand, address = uint16_t(operand + c.cpu.x); break;
    case kAbsoluteY: base = operand, address = uint16_t(operand + c.cpu.y); break;
    case kIndirectX: {
        const uint8_t pointer = uint8_t(operand + c.cpu.x);
        base = address = uint16_t(peek(c, pointer) | peek(c, uint8_t(pointer + 1)) << 8);
        break;
    }
    case kIndirectY: {
        const uint8_t pointer = uint8_t(operand);
        base = uint16_t(peek(c, pointer) | peek(c, uint8_t(pointer + 1)) << 8);
        address = uint16_t(base + c.cpu.y);
        break;
    }
    default: memory_operand = false; break;  // page 0, the stack, or no data access
    }
    const bool crossed = op.page_cross_extra && ((base ^ address) & 0xFF00);
    const int last = op.cycles - 1;
    const bool read_modify_write = op.mode != kAccumulator &&
        (op.operation == kAsl || op.operation == kLsr || op.operation == kRol || op.operation == kRor ||
         op.operation == kInc || op.operation == kDec);
    c.instruction_start = now_of(c);
    c.write_offset = uint8_t(last);
    c.read_offset = uint8_t(read_modify_write ? last - 2 : last + (crossed ? 1 : 0));
    if (op.operation == kJmp || op.operation == kJsr) memory_operand = false;
    if (!memory_operand || !is_via1(address)) return false;
    const bool store = op.operation == kSta || op.operation == kStx || op.operation == kSty;
    first_via1_access = c.instruction_start + (store ? c.write_offset : c.read_offset);
    return true;
}

// --- the DOS's interrupt and returns -------------------------------------------

void push(DriveCpu& c, uint8_t value)
{
    c.drive->memory.ram[0x0100 | c.cpu.s] = value;
    c.cpu.s--;
}

uint8_t pull(DriveCpu& c)
{
    c.cpu.s++;
    return c.drive->memory.ram[0x0100 | c.cpu.s];
}

void push_return(DriveCpu& c, uint16_t to)
{
    const uint16_t pushed = uint16_t(to - 1);  // RTS adds one
    push(c, uint8_t(pushed >> 8));
    push(c, uint8_t(pushed));
}

// The end of the DOS's interrupt routine: the registers it saved, then RTI.
void return_from_interrupt(DriveCpu& c)
{
    c.cpu.y = pull(c);
    c.cpu.x = pull(c);
    c.cpu.a = pull(c);
    c.cpu.p = uint8_t((pull(c) & ~kFlagB) | kFlagU);
    const uint8_t low = pull(c);
    c.cpu.pc = uint16_t(low | pull(c) << 8);
}

// The DOS's interrupt routine: ATN noted (the DOS answers it once drive
// code has returned), the controller run on the timer's interrupt.
void take_interrupt(DriveCpu& c)
{
    M6502& cpu = c.cpu;
    push(c, uint8_t(cpu.pc >> 8));
    push(c, uint8_t(cpu.pc));
    push(c, uint8_t((cpu.p & ~kFlagB) | kFlagU));
    cpu.p |= kFlagI;
    push(c, cpu.a);
    push(c, cpu.x);
    push(c, cpu.y);
    cpu.cycles += 7;
    const uint64_t now = now_of(c);
    if (c.via1.ifr & kViaIrqCa1) {
        via_read(c.via1, kViaOra, now);
        if (!c.atn_seen) drive_log(c.drive->log, "ATN while drive code runs: the DOS answers it after the code");
        c.atn_seen = true;
    }
    uint64_t busy_until = now + kInterruptRoutineCycles;
    if (c.via2.ifr & kViaIrqT1) {
        via_read(c.via2, kViaT1cL, now);
        const ControllerTurn turn = job_queue_interrupt(c.jobs, *c.drive, now);
        show_mechanism(c);
        if (turn.run_buffer >= 0) {
            // The controller jumps into the buffer; an RTS ends its interrupt.
            push_return(c, kInterruptReturn);
            cpu.pc = uint16_t(kFirstBufferAddress + 0x100 * turn.run_buffer);
            return;
        }
        if (turn.busy_until > busy_until) busy_until = turn.busy_until;
    }
    c.busy_until = busy_until;
    return_from_interrupt(c);
}

void give_bus_to_dos(DriveCpu& c)
{
    c.state = DriveCpuState::dos;
    c.drive->code_running = false;
    drive_log(c.drive->log, "drive code returned to the DOS");
    if (!c.lines) return;
    SerialLines& l = *c.lines;
    const uint64_t now = c64_cycle_of(now_of(c), c.c64_hz);
    if (now > l.now) l.now = now;
    // The DOS's idle loop leaves the lines as the code left them until the
    // next ATN, which it serves as always.
    l.phase = LinePhase::idle;
    l.deadline = kNoDeadline;
    l.pulls = drive_cpu_pulls(c.via1, c.levels);
    serial_bus_pull(*c.bus, c.party, l.pulls);
}

// A PC in the ROM: one of the DOS's own places, or code gone astray.
void at_rom(DriveCpu& c)
{
    const uint16_t pc = c.cpu.pc;
    if (pc == kDosCommandLoop) {
        give_bus_to_dos(c);
    } else if (pc == kInterruptReturn) {
        return_from_interrupt(c);
        c.cpu.cycles += 6;
    } else {
        stop(c, "jumps to", pc);
    }
}

bool interrupt_wanted(const DriveCpu& c)
{
    return (via_irq(c.via1) || via_irq(c.via2)) && !(c.cpu.p & kFlagI);
}

// Runs drive code up to drive cycle `until`.
void run_code(DriveCpu& c, uint64_t until)
{
    const uint64_t from = now_of(c);
    while (c.state == DriveCpuState::code && now_of(c) < until) {
        if (c.busy_until > now_of(c)) {
            const uint64_t to = c.busy_until < until ? c.busy_until : until;
            c.controller_cycles += to - now_of(c);
            c.cpu.cycles = to;
            continue;
        }
        job_queue_complete(c.jobs, *c.drive);
        via_run_to(c.via1, now_of(c));
        via_run_to(c.via2, now_of(c));
        if (interrupt_wanted(c)) {
            take_interrupt(c);
            continue;
        }
        if (c.cpu.pc >= kRomStart) {
            at_rom(c);
            continue;
        }
        uint64_t via1_at = 0;
        if (look_at_instruction(c, via1_at) && via1_at >= until) break;
        m6502_step(c.cpu);
        if (c.cpu.halted) {
            std::snprintf(c.stop_message, sizeof c.stop_message, "drive code: %s", m6502_halt_message(c.cpu));
            c.state = DriveCpuState::stopped;
            drive_log(c.drive->log, "%s", c.stop_message);
        }
    }
    c.code_cycles += now_of(c) - from;
}

void set_up_chips(DriveCpu& c, uint64_t now)
{
    via_reset(c.via1, now);
    via_reset(c.via2, now);
    // VIA 1: the serial bus's outputs, CA1 on ATN's falling edge (its
    // inverted level rising), its interrupt on.
    c.via1.ddrb = kVia1PortBDirections;
    c.via1.pcr = 0x01;
    c.via1.ier = kViaIrqCa1;
    // VIA 2: the mechanism's port, the controller's interrupt free-running.
    c.via2.ddrb = kVia2PortBDirections;
    c.via2.pcr = kVia2Pcr;
    c.via2.acr = kAcrT1FreeRunning;
    via_write(c.via2, kViaT1lL, uint8_t(kControllerLatch), now);
    via_write(c.via2, kViaT1cH, uint8_t(kControllerLatch >> 8), now);
    c.via2.ier = kViaIrqT1;
    job_queue_reset(c.jobs);
    show_mechanism(c);
    c.busy_until = 0;
    c.atn_seen = false;
}

void start_requested_code(DriveCpu& c)
{
    Drive1541& d = *c.drive;
    if (!d.code_requested) return;
    d.code_requested = false;
    drive_cpu_start_code(c, d.code_address);
}

bool sector_jobs_posted(const Drive1541& drive)
{
    for (int slot = 0; slot < kJobSlots; slot++) {
        const uint8_t code = drive.memory.ram[kJobCodes + slot];
        if ((code & 0x80) && (code & 0xF0) != kJobJump && (code & 0xF0) != kJobExecute) return true;
    }
    return false;
}

// The DOS idles with interrupts on, so the controller goes on with the jobs
// posted in RAM (by M-W, or left by drive code that returned) up to drive
// cycle `until`. Jump and execute jobs wait for drive code to run again.
void run_controller_for_dos(DriveCpu& c, uint64_t until)
{
    for (;;) {
        if (c.busy_until > until) return;
        job_queue_complete(c.jobs, *c.drive);
        if (!(c.via2.ier & kViaIrqT1) || !sector_jobs_posted(*c.drive)) return;
        uint64_t at = via_next_event(c.via2);
        if (c.via2.ifr & kViaIrqT1) at = c.via2.now;
        if (at < c.busy_until) at = c.busy_until;
        if (at > until) return;
        via_run_to(c.via2, at);
        via_read(c.via2, kViaT1cL, at);
        const ControllerTurn turn = job_queue_interrupt(c.jobs, *c.drive, at);
        show_mechanism(c);
        const uint64_t routine_end = at + 7 + kInterruptRoutineCycles;
        c.busy_until = turn.busy_until > routine_end ? turn.busy_until : routine_end;
    }
}

// The DOS answers the bus up to `until` (C64 cycles); drive code that M-E
// asked for starts the moment the DOS has let go of the bus.
void run_dos(DriveCpu& c, uint64_t until)
{
    const uint64_t drive_until = drive_cycle_of(until, c.c64_hz);
    run_controller_for_dos(c, drive_until);
    if (!c.lines) {
        // Nobody on the bus for the DOS: the code starts at once.
        start_requested_code(c);
        if (c.state == DriveCpuState::dos && drive_until > c.cpu.cycles) c.cpu.cycles = drive_until;
        return;
    }
    SerialLines& l = *c.lines;
    while (c.state == DriveCpuState::dos) {
        const uint64_t step_to = l.deadline < until ? l.deadline : until;
        serial_lines_run_to(l, *c.bus, step_to);
        const uint64_t drive_now = drive_cycle_of(l.now, c.c64_hz);
        if (drive_now > c.cpu.cycles) c.cpu.cycles = drive_now;
        if (c.drive->code_requested && l.phase == LinePhase::idle) {
            start_requested_code(c);
            break;
        }
        if (step_to >= until) break;
    }
}

}  // namespace

uint64_t drive_cycle_of(uint64_t c64_cycle, uint64_t c64_hz)
{
    return uint64_t((unsigned __int128)c64_cycle * kDriveCpuHz / c64_hz);
}

uint64_t c64_cycle_of(uint64_t drive_cycle, uint64_t c64_hz)
{
    return uint64_t(((unsigned __int128)drive_cycle * c64_hz + kDriveCpuHz - 1) / kDriveCpuHz);
}

uint8_t drive_cpu_pulls(const Via& via1, uint8_t levels)
{
    const uint8_t out = via_port_b_out(via1);
    const bool atn_low = (levels & kSerialAtn) == 0;
    const bool atn_ack = (out & kPortBAtnAck) != 0;
    uint8_t pulls = 0;
    if ((out & kPortBDataOut) || atn_low != atn_ack) pulls |= kSerialData;
    if (out & kPortBClockOut) pulls |= kSerialClock;
    return pulls;
}

void drive_cpu_attach(DriveCpu& cpu, Drive1541& drive, SerialBus& bus, SerialLines* lines, int party,
                      uint64_t now, uint64_t c64_hz)
{
    cpu = DriveCpu{};
    cpu.drive = &drive;
    drive.cpu_attached = true;
    cpu.bus = &bus;
    cpu.lines = lines;
    cpu.party = party;
    cpu.c64_hz = c64_hz;
    cpu.cpu.read = read_memory;
    cpu.cpu.write = write_memory;
    cpu.cpu.context = &cpu;
    drive_cpu_reset(cpu, now);
}

void drive_cpu_reset(DriveCpu& cpu, uint64_t now)
{
    const uint64_t drive_now = drive_cycle_of(now, cpu.c64_hz);
    if (drive_now > cpu.cpu.cycles) cpu.cpu.cycles = drive_now;
    cpu.state = DriveCpuState::dos;
    cpu.drive->code_running = false;
    cpu.stop_message[0] = 0;
    cpu.cpu.halted = false;
    cpu.cpu.p = kFlagU;  // the DOS's idle loop runs with interrupts on
    cpu.cpu.s = kDosStackTop;
    set_up_chips(cpu, now_of(cpu));
    cpu.levels = serial_bus_levels(*cpu.bus);
    cpu.via1.ca1 = (cpu.levels & kSerialAtn) == 0;
    cpu.restarts_seen = cpu.drive->restarts;
}

void drive_cpu_start_code(DriveCpu& cpu, uint16_t address)
{
    cpu.state = DriveCpuState::code;
    cpu.drive->code_running = true;
    cpu.busy_until = 0;
    cpu.cpu.s = kDosStackTop;
    // The DOS runs its commands with interrupts on.
    cpu.cpu.p = uint8_t((cpu.cpu.p | kFlagU) & ~kFlagI);
    push_return(cpu, kDosCommandLoop);
    cpu.cpu.pc = address;
    via_run_to(cpu.via1, now_of(cpu));
    via_run_to(cpu.via2, now_of(cpu));
    // ATN's changes while the DOS served the bus were the DOS's to see.
    cpu.via1.ca1 = (serial_bus_levels(*cpu.bus) & kSerialAtn) == 0;
    // The DOS idles with interrupts on, so its interrupt routine has taken
    // each of the controller's timer interrupts as it came and cleared the
    // flag: the code does not start inside one left from long ago.
    cpu.via2.ifr = uint8_t(cpu.via2.ifr & ~kViaIrqT1);
    sample_lines(cpu, now_of(cpu));
    drive_log(cpu.drive->log, "drive code starts at $%04X", address);
}

uint64_t drive_cpu_run_to(DriveCpu& cpu, uint64_t cycle)
{
    // An access of the drive's own brings the C64 up to it, and the C64 may
    // ask the drive to catch up meanwhile: the drive is there already.
    if (cpu.in_run) return c64_cycle_of(now_of(cpu), cpu.c64_hz);
    cpu.in_run = true;
    if (cpu.drive->restarts != cpu.restarts_seen) drive_cpu_reset(cpu, cycle);
    const uint64_t until = drive_cycle_of(cycle, cpu.c64_hz);
    // The lines as they are now, from the drive's own moment on: its VIAs'
    // timers must not run ahead of its CPU, whose instructions see them.
    if (cpu.state != DriveCpuState::dos) sample_lines(cpu, now_of(cpu));
    if (cpu.state == DriveCpuState::dos) run_dos(cpu, cycle);
    if (cpu.state == DriveCpuState::code) run_code(cpu, until);
    if (cpu.state == DriveCpuState::stopped && now_of(cpu) < until) cpu.cpu.cycles = until;
    cpu.in_run = false;
    if (cpu.state == DriveCpuState::dos) return cpu.lines ? cpu.lines->deadline : kNoDeadline;
    if (cpu.state == DriveCpuState::stopped) return kNoDeadline;
    return c64_cycle_of(now_of(cpu), cpu.c64_hz);
}
