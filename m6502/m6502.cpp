// SPDX-License-Identifier: GPL-3.0-or-later
#include "m6502/m6502.h"

#include <cstdio>

#include "m6502/opcodes.h"

// The helpers of an opcode are folded into that opcode's own code in an
// optimised build (forced there: the compiler would keep some as calls). An
// unoptimised build leaves them calls, which it compiles far faster.
#ifdef __OPTIMIZE__
#define M6502_INLINE inline __attribute__((always_inline))
#else
#define M6502_INLINE inline
#endif

namespace {

constexpr uint16_t kNmiVector = 0xFFFA;
constexpr uint16_t kResetVector = 0xFFFC;
constexpr uint16_t kIrqVector = 0xFFFE;  // IRQ and BRK
constexpr uint16_t kStackPage = 0x0100;
constexpr int kInterruptCycles = 7;

// ---- memory and stack ----------------------------------------------------

M6502_INLINE uint8_t load(M6502& cpu, uint16_t address)
{
    const uint8_t* page = cpu.read_page[address >> 8];
    if (page && address >= cpu.reads_called_below) return page[address & 0xFF];
    return cpu.read(cpu.context, address);
}

M6502_INLINE void store(M6502& cpu, uint16_t address, uint8_t value)
{
    uint8_t* page = cpu.write_page[address >> 8];
    if (page) page[address & 0xFF] = value;
    else cpu.write(cpu.context, address, value);
}

M6502_INLINE uint16_t load_word(M6502& cpu, uint16_t address)
{
    return uint16_t(load(cpu, address) | load(cpu, uint16_t(address + 1)) << 8);
}

// A pointer in page 0 whose high byte wraps to $00 rather than into page 1.
M6502_INLINE uint16_t load_zero_page_word(M6502& cpu, uint8_t address)
{
    return uint16_t(load(cpu, address) | load(cpu, uint8_t(address + 1)) << 8);
}

M6502_INLINE uint8_t fetch(M6502& cpu) { return load(cpu, cpu.pc++); }

M6502_INLINE uint16_t fetch_word(M6502& cpu)
{
    uint16_t word = load_word(cpu, cpu.pc);
    cpu.pc = uint16_t(cpu.pc + 2);
    return word;
}

M6502_INLINE void push(M6502& cpu, uint8_t value) { store(cpu, kStackPage | cpu.s--, value); }
M6502_INLINE uint8_t pull(M6502& cpu) { return load(cpu, kStackPage | ++cpu.s); }

M6502_INLINE void push_word(M6502& cpu, uint16_t word)
{
    push(cpu, uint8_t(word >> 8));
    push(cpu, uint8_t(word));
}

M6502_INLINE uint16_t pull_word(M6502& cpu)
{
    uint8_t low = pull(cpu);
    return uint16_t(low | pull(cpu) << 8);
}

// ---- flags -----------------------------------------------------------------

M6502_INLINE void set_flag(M6502& cpu, uint8_t flag, bool on) { cpu.p = on ? cpu.p | flag : cpu.p & ~flag; }

M6502_INLINE void set_nz(M6502& cpu, uint8_t value)
{
    cpu.p = uint8_t((cpu.p & ~(kFlagN | kFlagZ)) | (value & kFlagN) | (value == 0 ? kFlagZ : 0));
}

// ---- addressing ------------------------------------------------------------

M6502_INLINE bool crosses_page(uint16_t from, uint16_t to) { return (from ^ to) & 0xFF00; }

// The effective address of the operand; advances PC past it and adds the
// page-crossing cycle where the opcode takes one.
M6502_INLINE uint16_t operand_address(M6502& cpu, const M6502Opcode& op, int& cycles)
{
    switch (op.mode) {
    case kImplied:
    case kAccumulator:
        return 0;
    case kImmediate:
        return cpu.pc++;
    case kZeroPage:
        return fetch(cpu);
    case kZeroPageX:
        return uint8_t(fetch(cpu) + cpu.x);
    case kZeroPageY:
        return uint8_t(fetch(cpu) + cpu.y);
    case kAbsolute:
        return fetch_word(cpu);
    case kAbsoluteX:
    case kAbsoluteY: {
        uint16_t base = fetch_word(cpu);
        uint16_t address = uint16_t(base + (op.mode == kAbsoluteX ? cpu.x : cpu.y));
        if (op.page_cross_extra && crosses_page(base, address)) cycles++;
        return address;
    }
    case kIndirect: {
        // The pointer's high byte comes from the same page: JMP ($10FF) reads $10FF and $1000.
        uint16_t pointer = fetch_word(cpu);
        uint16_t high = uint16_t((pointer & 0xFF00) | uint8_t(pointer + 1));
        return uint16_t(load(cpu, pointer) | load(cpu, high) << 8);
    }
    case kIndirectX:
        return load_zero_page_word(cpu, uint8_t(fetch(cpu) + cpu.x));
    case kIndirectY: {
        uint16_t base = load_zero_page_word(cpu, fetch(cpu));
        uint16_t address = uint16_t(base + cpu.y);
        if (op.page_cross_extra && crosses_page(base, address)) cycles++;
        return address;
    }
    case kRelative: {
        int8_t offset = int8_t(fetch(cpu));
        return uint16_t(cpu.pc + offset);
    }
    }
    return 0;
}

// ---- operations --------------------------------------------------------------

// Decimal ADC as the NMOS part does it: the digits are adjusted one at a
// time; N and V come from the sum before the high digit's adjustment and Z
// from the plain binary sum.
void add_decimal(M6502& cpu, uint8_t value)
{
    int carry = cpu.p & kFlagC;
    int low = (cpu.a & 0x0F) + (value & 0x0F) + carry;
    if (low >= 0x0A) low = ((low + 0x06) & 0x0F) + 0x10;
    int sum = (cpu.a & 0xF0) + (value & 0xF0) + low;
    uint8_t binary = uint8_t(cpu.a + value + carry);
    set_flag(cpu, kFlagZ, binary == 0);
    set_flag(cpu, kFlagN, sum & 0x80);
    set_flag(cpu, kFlagV, ~(cpu.a ^ value) & (cpu.a ^ sum) & 0x80);
    if (sum >= 0xA0) sum += 0x60;
    set_flag(cpu, kFlagC, sum >= 0x100);
    cpu.a = uint8_t(sum);
}

M6502_INLINE void add_binary(M6502& cpu, uint8_t value)
{
    int sum = cpu.a + value + (cpu.p & kFlagC);
    set_flag(cpu, kFlagC, sum > 0xFF);
    set_flag(cpu, kFlagV, ~(cpu.a ^ value) & (cpu.a ^ sum) & 0x80);
    cpu.a = uint8_t(sum);
    set_nz(cpu, cpu.a);
}

M6502_INLINE void add(M6502& cpu, uint8_t value)
{
    if (cpu.p & kFlagD) add_decimal(cpu, value);
    else add_binary(cpu, value);
}

// Decimal SBC on the NMOS part: the flags are those of the binary
// subtraction; only the accumulator is adjusted digit by digit.
void subtract(M6502& cpu, uint8_t value)
{
    uint8_t a = cpu.a;
    int borrow = (cpu.p & kFlagC) ? 0 : 1;
    add_binary(cpu, uint8_t(~value));
    if (!(cpu.p & kFlagD)) return;
    int low = (a & 0x0F) - (value & 0x0F) - borrow;
    if (low < 0) low = ((low - 0x06) & 0x0F) - 0x10;
    int difference = (a & 0xF0) - (value & 0xF0) + low;
    if (difference < 0) difference -= 0x60;
    cpu.a = uint8_t(difference);
}

M6502_INLINE void compare(M6502& cpu, uint8_t reg, uint8_t value)
{
    set_flag(cpu, kFlagC, reg >= value);
    set_nz(cpu, uint8_t(reg - value));
}

M6502_INLINE uint8_t shift_left(M6502& cpu, uint8_t value, bool carry_in)
{
    set_flag(cpu, kFlagC, value & 0x80);
    uint8_t result = uint8_t(value << 1 | (carry_in ? 1 : 0));
    set_nz(cpu, result);
    return result;
}

M6502_INLINE uint8_t shift_right(M6502& cpu, uint8_t value, bool carry_in)
{
    set_flag(cpu, kFlagC, value & 0x01);
    uint8_t result = uint8_t(value >> 1 | (carry_in ? 0x80 : 0));
    set_nz(cpu, result);
    return result;
}

// ASL, LSR, ROL, ROR on the accumulator or in memory.
M6502_INLINE void read_modify_write(M6502& cpu, const M6502Opcode& op, uint16_t address)
{
    bool accumulator = op.mode == kAccumulator;
    uint8_t value = accumulator ? cpu.a : load(cpu, address);
    bool carry = cpu.p & kFlagC;
    switch (op.operation) {
    case kAsl: value = shift_left(cpu, value, false); break;
    case kRol: value = shift_left(cpu, value, carry); break;
    case kLsr: value = shift_right(cpu, value, false); break;
    default:   value = shift_right(cpu, value, carry); break;  // kRor
    }
    if (accumulator) cpu.a = value;
    else store(cpu, address, value);
}

// A taken branch costs one cycle more, and one more again when it lands in
// another page than the instruction after it.
M6502_INLINE void branch(M6502& cpu, bool taken, uint16_t target, int& cycles)
{
    if (!taken) return;
    cycles += crosses_page(cpu.pc, target) ? 2 : 1;
    cpu.pc = target;
}

// Pushes PC and P (B set for BRK only, as the pushed copy shows) and jumps
// through `vector` with interrupts disabled.
void enter_interrupt(M6502& cpu, uint16_t vector, bool from_brk)
{
    push_word(cpu, cpu.pc);
    push(cpu, uint8_t(cpu.p | kFlagU | (from_brk ? kFlagB : 0)));
    cpu.p |= kFlagI;
    cpu.pc = load_word(cpu, vector);
}

void halt(M6502& cpu, uint8_t opcode, uint16_t address)
{
    cpu.halted = true;
    cpu.bad_opcode = opcode;
    cpu.bad_address = address;
    std::snprintf(cpu.halt_text, sizeof cpu.halt_text, "undocumented opcode $%02X at $%04X", opcode, address);
    cpu.pc = address;
}

// Runs the instruction whose opcode has been fetched; returns false for an
// undocumented one.
M6502_INLINE bool execute(M6502& cpu, const M6502Opcode& op, int& cycles)
{
    uint16_t address = operand_address(cpu, op, cycles);
    switch (op.operation) {
    case kUndocumented: return false;

    case kLda: cpu.a = load(cpu, address); set_nz(cpu, cpu.a); break;
    case kLdx: cpu.x = load(cpu, address); set_nz(cpu, cpu.x); break;
    case kLdy: cpu.y = load(cpu, address); set_nz(cpu, cpu.y); break;
    case kSta: store(cpu, address, cpu.a); break;
    case kStx: store(cpu, address, cpu.x); break;
    case kSty: store(cpu, address, cpu.y); break;

    case kTax: cpu.x = cpu.a; set_nz(cpu, cpu.x); break;
    case kTay: cpu.y = cpu.a; set_nz(cpu, cpu.y); break;
    case kTxa: cpu.a = cpu.x; set_nz(cpu, cpu.a); break;
    case kTya: cpu.a = cpu.y; set_nz(cpu, cpu.a); break;
    case kTsx: cpu.x = cpu.s; set_nz(cpu, cpu.x); break;
    case kTxs: cpu.s = cpu.x; break;

    case kAdc: add(cpu, load(cpu, address)); break;
    case kSbc: subtract(cpu, load(cpu, address)); break;
    case kAnd: cpu.a &= load(cpu, address); set_nz(cpu, cpu.a); break;
    case kOra: cpu.a |= load(cpu, address); set_nz(cpu, cpu.a); break;
    case kEor: cpu.a ^= load(cpu, address); set_nz(cpu, cpu.a); break;
    case kCmp: compare(cpu, cpu.a, load(cpu, address)); break;
    case kCpx: compare(cpu, cpu.x, load(cpu, address)); break;
    case kCpy: compare(cpu, cpu.y, load(cpu, address)); break;
    case kBit: {
        uint8_t value = load(cpu, address);
        set_flag(cpu, kFlagZ, (cpu.a & value) == 0);
        cpu.p = uint8_t((cpu.p & ~(kFlagN | kFlagV)) | (value & (kFlagN | kFlagV)));
        break;
    }

    case kAsl: case kLsr: case kRol: case kRor: read_modify_write(cpu, op, address); break;
    case kInc: { uint8_t v = uint8_t(load(cpu, address) + 1); store(cpu, address, v); set_nz(cpu, v); break; }
    case kDec: { uint8_t v = uint8_t(load(cpu, address) - 1); store(cpu, address, v); set_nz(cpu, v); break; }
    case kInx: cpu.x++; set_nz(cpu, cpu.x); break;
    case kIny: cpu.y++; set_nz(cpu, cpu.y); break;
    case kDex: cpu.x--; set_nz(cpu, cpu.x); break;
    case kDey: cpu.y--; set_nz(cpu, cpu.y); break;

    case kBcc: branch(cpu, !(cpu.p & kFlagC), address, cycles); break;
    case kBcs: branch(cpu, cpu.p & kFlagC, address, cycles); break;
    case kBne: branch(cpu, !(cpu.p & kFlagZ), address, cycles); break;
    case kBeq: branch(cpu, cpu.p & kFlagZ, address, cycles); break;
    case kBpl: branch(cpu, !(cpu.p & kFlagN), address, cycles); break;
    case kBmi: branch(cpu, cpu.p & kFlagN, address, cycles); break;
    case kBvc: branch(cpu, !(cpu.p & kFlagV), address, cycles); break;
    case kBvs: branch(cpu, cpu.p & kFlagV, address, cycles); break;

    case kJmp: cpu.pc = address; break;
    case kJsr: push_word(cpu, uint16_t(cpu.pc - 1)); cpu.pc = address; break;
    case kRts: cpu.pc = uint16_t(pull_word(cpu) + 1); break;
    case kBrk: cpu.pc++; enter_interrupt(cpu, kIrqVector, true); break;  // skips the padding byte
    case kRti: cpu.p = uint8_t((pull(cpu) & ~kFlagB) | kFlagU); cpu.pc = pull_word(cpu); break;

    case kPha: push(cpu, cpu.a); break;
    case kPhp: push(cpu, uint8_t(cpu.p | kFlagB | kFlagU)); break;
    case kPla: cpu.a = pull(cpu); set_nz(cpu, cpu.a); break;
    case kPlp: cpu.p = uint8_t((pull(cpu) & ~kFlagB) | kFlagU); break;

    case kClc: cpu.p &= ~kFlagC; break;
    case kSec: cpu.p |= kFlagC; break;
    case kCli: cpu.p &= ~kFlagI; break;
    case kSei: cpu.p |= kFlagI; break;
    case kCld: cpu.p &= ~kFlagD; break;
    case kSed: cpu.p |= kFlagD; break;
    case kClv: cpu.p &= ~kFlagV; break;
    case kNop: break;
    }
    return true;
}

}  // namespace

void m6502_use_flat_memory(M6502& cpu, uint8_t* memory)
{
    m6502_map_pages(cpu, 0, 256, memory, memory);
    cpu.reads_called_below = 0;
}

void m6502_route_to_callbacks(M6502& cpu, uint16_t first, uint16_t last)
{
    const int first_page = first >> 8;
    m6502_map_pages(cpu, first_page, (last >> 8) - first_page + 1, nullptr, nullptr);
}

void m6502_map_pages(M6502& cpu, int first, int count, const uint8_t* reads, uint8_t* writes)
{
    for (int i = 0; i < count && first + i < 256; i++) {
        cpu.read_page[first + i] = reads ? reads + 256 * i : nullptr;
        cpu.write_page[first + i] = writes ? writes + 256 * i : nullptr;
    }
}

void m6502_reset(M6502& cpu)
{
    cpu.s = 0xFD;
    cpu.p |= kFlagI | kFlagU;
    cpu.pc = load_word(cpu, kResetVector);
    cpu.nmi_pending = false;
    cpu.halted = false;
    cpu.cycles += kInterruptCycles;
}

namespace {

// Opcode `Opcode` with its operation and addressing mode known here, so that
// the compiler leaves only what this opcode does; returns its cycles, or -1
// for an undocumented opcode.
template <int Opcode>
M6502_INLINE int run_known_opcode(M6502& cpu)
{
    static constexpr M6502Opcode kOp = kM6502Opcodes[Opcode];
    int cycles = kOp.cycles;
    return execute(cpu, kOp, cycles) ? cycles : -1;
}

// One jump on the opcode byte to the opcode's own code.
M6502_INLINE int run_opcode(M6502& cpu, uint8_t opcode)
{
    switch (opcode) {
#define M6502_CASE(n) \
    case (n): return run_known_opcode<(n)>(cpu);
#define M6502_CASES_4(n) M6502_CASE(n) M6502_CASE((n) + 1) M6502_CASE((n) + 2) M6502_CASE((n) + 3)
#define M6502_CASES_16(n) \
    M6502_CASES_4(n) M6502_CASES_4((n) + 4) M6502_CASES_4((n) + 8) M6502_CASES_4((n) + 12)
#define M6502_CASES_64(n) \
    M6502_CASES_16(n) M6502_CASES_16((n) + 16) M6502_CASES_16((n) + 32) M6502_CASES_16((n) + 48)
        M6502_CASES_64(0x00)
        M6502_CASES_64(0x40)
        M6502_CASES_64(0x80)
        M6502_CASES_64(0xC0)
#undef M6502_CASES_64
#undef M6502_CASES_16
#undef M6502_CASES_4
#undef M6502_CASE
    }
    return -1;
}

// One instruction or interrupt entry; the body of both m6502_step and
// m6502_run, kept inline so that the run loop pays no call per instruction.
inline int step_once(M6502& cpu)
{
    int cycles;
    if (cpu.nmi_pending) {
        cpu.nmi_pending = false;
        enter_interrupt(cpu, kNmiVector, false);
        cycles = kInterruptCycles;
    } else if (cpu.irq_line && !(cpu.p & kFlagI)) {
        enter_interrupt(cpu, kIrqVector, false);
        cycles = kInterruptCycles;
    } else {
        uint16_t at = cpu.pc;
        uint8_t opcode = fetch(cpu);
        cycles = run_opcode(cpu, opcode);
        if (cycles < 0) {
            halt(cpu, opcode, at);
            return 0;
        }
    }
    cpu.cycles += uint64_t(cycles);
    return cycles;
}

}  // namespace

int m6502_step(M6502& cpu)
{
    if (cpu.halted) return 0;
    return step_once(cpu);
}

M6502RunEnd m6502_run(M6502& cpu, uint64_t until_cycle)
{
    cpu.stop_requested = false;
    for (;;) {
        if (cpu.halted) return kRunHalted;
        if (cpu.stop_page[cpu.pc >> 8]) return kRunStopPage;
        if (cpu.cycles >= until_cycle) return kRunCyclesDone;
        step_once(cpu);
        if (cpu.stop_requested) {
            cpu.stop_requested = false;
            return kRunStopRequested;
        }
    }
}

void m6502_set_irq(M6502& cpu, bool asserted) { cpu.irq_line = asserted; }

void m6502_nmi(M6502& cpu) { cpu.nmi_pending = true; }

const char* m6502_halt_message(const M6502& cpu)
{
    if (!cpu.halted) return "running";
    return cpu.halt_text[0] ? cpu.halt_text : "halted";
}
