// SPDX-License-Identifier: GPL-3.0-or-later
// An NMOS 6502: the documented instruction set with every addressing mode,
// decimal mode for ADC and SBC with the NMOS flag results, BRK/RTI, IRQ and
// NMI, the JMP ($xxFF) page wrap, the stack in page 1, and cycle counts with
// the page-crossing and taken-branch extras.
//
// Not emulated: the undocumented opcodes (one of them stops the machine and
// names itself), the extra bus cycles' reads and writes (dummy reads), and
// the 6510's I/O port at $00/$01 (the machine around the core serves it).
// Interrupts are recognised between instructions only: the one-instruction
// delay of an IRQ after CLI, SEI and PLP, the late IRQ after a taken branch
// and an NMI taking over a BRK in progress are not reproduced.
//
// Memory is a pair of callbacks, so that I/O can sit at any address. A
// machine whose memory is mostly plain RAM can hand the core a flat 64 KiB
// array instead and keep the callbacks for its I/O pages only: the core then
// reads and writes the array directly everywhere else. A machine that banks
// ROMs in and out maps each page for reads and for writes on its own (a ROM
// page read from the image, written into the RAM beneath), and may keep the
// reads of its lowest addresses on the callbacks (the 6510's port at $00/$01)
// while the rest of page 0 is read directly.
#pragma once

#include <cstdint>

enum M6502Flag : uint8_t {
    kFlagC = 0x01,  // carry
    kFlagZ = 0x02,  // zero
    kFlagI = 0x04,  // interrupts disabled
    kFlagD = 0x08,  // decimal mode
    kFlagB = 0x10,  // break (only in a pushed copy of P)
    kFlagU = 0x20,  // unused, always reads 1
    kFlagV = 0x40,  // overflow
    kFlagN = 0x80,  // negative
};

struct M6502 {
    uint8_t a = 0, x = 0, y = 0;
    uint8_t s = 0xFD;           // stack pointer into page 1
    uint8_t p = kFlagU | kFlagI;
    uint16_t pc = 0;
    uint64_t cycles = 0;        // cycles run since the start

    uint8_t (*read)(void* context, uint16_t address) = nullptr;
    void (*write)(void* context, uint16_t address, uint8_t value) = nullptr;
    void* context = nullptr;

    // Where each page is read from and written to without a call (the
    // page's first byte); null: that page goes to the callbacks. Set by
    // m6502_use_flat_memory, m6502_route_to_callbacks and m6502_map_pages.
    const uint8_t* read_page[256] = {};
    uint8_t* write_page[256] = {};
    // Reads of the addresses below this one always go to the callbacks.
    uint16_t reads_called_below = 0;

    // For m6502_run: pages where it stops before running anything (code
    // that the machine serves itself, such as a ROM's entry points), and a
    // flag a callback sets to end the run after the current instruction.
    bool stop_page[256] = {};
    bool stop_requested = false;

    bool irq_line = false;      // level: taken before the next instruction while I is clear
    bool nmi_pending = false;   // edge: set by m6502_nmi, taken before the next instruction

    bool halted = false;        // an undocumented opcode was met
    uint8_t bad_opcode = 0;     // ... this one
    uint16_t bad_address = 0;   // ... at this address
    char halt_text[48] = {};
};

// Serves every page from the 64 KiB array `memory` (which must outlive the
// core) without calling the callbacks; nullptr sends them all back to the
// callbacks.
void m6502_use_flat_memory(M6502& cpu, uint8_t* memory);
// Sends the pages that hold `first` to `last` back to the callbacks (an I/O
// area, for example $D000-$DFFF); whole pages are routed.
void m6502_route_to_callbacks(M6502& cpu, uint16_t first, uint16_t last);
// Maps `count` pages from page `first` on: reads come from `reads` and
// writes go to `writes` (each the first byte of the lowest page, and as long
// as the pages; either may be null: the callbacks serve those accesses).
void m6502_map_pages(M6502& cpu, int first, int count, const uint8_t* reads, uint8_t* writes);

// Loads PC from the reset vector at $FFFC, sets I, S = $FD, drops a pending
// NMI and a halt, and counts the 7 cycles a reset takes.
void m6502_reset(M6502& cpu);
// Runs one instruction, or the entry into a pending NMI or IRQ. Returns the
// cycles it took (added to cpu.cycles); 0 when the machine is halted. An
// undocumented opcode halts it with PC left on the opcode.
int m6502_step(M6502& cpu);
// Why m6502_run returned.
enum M6502RunEnd {
    kRunCyclesDone,     // cpu.cycles reached until_cycle
    kRunStopPage,       // PC is in a page marked in stop_page
    kRunStopRequested,  // a callback set stop_requested
    kRunHalted,         // an undocumented opcode (see m6502_halt_message)
};
// Runs instructions (and interrupt entries) until cpu.cycles reaches
// `until_cycle`, PC enters a stop page, a callback asks to stop or the core
// halts; checked before each instruction, so a stop page is met before an
// interrupt pending there is taken, and a run started in one returns at
// once (m6502_step ignores stop pages). The fast way for a machine to run the
// core between its own events: one call instead of one per instruction.
M6502RunEnd m6502_run(M6502& cpu, uint64_t until_cycle);
// Sets the level of the IRQ line (held until the device drops it).
void m6502_set_irq(M6502& cpu, bool asserted);
// Signals one falling edge on the NMI line.
void m6502_nmi(M6502& cpu);
// A message naming the undocumented opcode and its address, for a halted core.
const char* m6502_halt_message(const M6502& cpu);
