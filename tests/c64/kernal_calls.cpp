// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/c64/kernal_calls.h"

#include "c64/kernal.h"

DataArea::Text DataArea::put(const std::string& bytes)
{
    Text t{next, uint8_t(bytes.size())};
    for (char c : bytes) m.ram[next++] = uint8_t(c);
    return t;
}

void emit_open(Asm6502& a, uint8_t lfn, uint8_t sa, DataArea::Text name)
{
    a.op(op::kLdaImm, lfn).op(op::kLdxImm, 8).op(op::kLdyImm, sa).op16(op::kJsr, kSetlfs);
    a.op(op::kLdaImm, name.length).op(op::kLdxImm, uint8_t(name.address)).op(op::kLdyImm, uint8_t(name.address >> 8));
    a.op16(op::kJsr, kSetnam).op16(op::kJsr, kOpen);
}

void emit_print(Asm6502& a, const std::string& label, uint8_t lfn, DataArea::Text text)
{
    a.op(op::kLdxImm, lfn).op16(op::kJsr, kChkout).op(op::kLdyImm, 0);
    a.label(label).op16(op::kLdaAbsY, text.address).op16(op::kJsr, kChrout).op(op::kIny);
    a.op(op::kCpyImm, text.length).branch(op::kBne, label);
    a.op16(op::kJsr, kClrchn);
}

void emit_read_line(Asm6502& a, const std::string& label, uint8_t lfn, uint16_t dest)
{
    a.op(op::kLdxImm, lfn).op16(op::kJsr, kChkin).op(op::kLdyImm, 0);
    a.label(label).op16(op::kJsr, kChrin).op16(op::kStaAbsY, dest).op(op::kIny);
    a.op(op::kCmpImm, 0x0D).branch(op::kBne, label);
    a.op16(op::kJsr, kClrchn);
}

void emit_read_bytes(Asm6502& a, const std::string& label, uint8_t lfn, uint16_t dest, uint8_t count)
{
    a.op(op::kLdxImm, lfn).op16(op::kJsr, kChkin).op(op::kLdyImm, 0);
    a.label(label).op16(op::kJsr, kChrin).op16(op::kStaAbsY, dest).op(op::kIny);
    a.op(op::kCpyImm, count).branch(op::kBne, label);
    a.op16(op::kJsr, kClrchn);
}

void emit_write_bytes(Asm6502& a, const std::string& label, uint8_t lfn, uint16_t src, uint8_t count)
{
    a.op(op::kLdxImm, lfn).op16(op::kJsr, kChkout).op(op::kLdyImm, 0);
    a.label(label).op16(op::kLdaAbsY, src).op16(op::kJsr, kChrout).op(op::kIny);
    a.op(op::kCpyImm, count).branch(op::kBne, label);
    a.op16(op::kJsr, kClrchn);
}

void emit_close(Asm6502& a, uint8_t lfn) { a.op(op::kLdaImm, lfn).op16(op::kJsr, kClose); }

std::string line_at(const Machine& m, uint16_t address)
{
    std::string s;
    for (uint16_t a = address; s.size() < 256; a++) {
        s += char(m.ram[a]);
        if (m.ram[a] == 0x0D) break;
    }
    return s;
}
