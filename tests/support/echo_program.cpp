// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/echo_program.h"

#include <string>

namespace {

constexpr uint16_t kBasicStart = 0x0801;
constexpr uint16_t kCodeAfterStub = 0x080D;  // 2061

}  // namespace

// Status bit 7 reads the inverse of port B bit 4, so the echo of v (status
// value v XOR $0F) is port B = v XOR $1F, and the status value $1F is port
// B = $0F.
Asm6502 sweep_echo_code(uint16_t origin)
{
    Asm6502 a(origin);
    a.op(op::kSei);
    a.op(op::kLdaImm, 0x00).op16(op::kStaAbs, 0xDC02);  // port A: inputs
    a.op(op::kLdaImm, 0x1F).op16(op::kStaAbs, 0xDC03);  // port B bits 0-4: outputs
    a.op(op::kLdxImm, 0).op(op::kLdaImm, 0xFF).op(op::kStaZp, 0xFB);
    a.label("loop").op16(op::kLdaAbs, 0xDC00).op(op::kAndImm, 0x1F).op(op::kCmpZp, 0xFB).branch(op::kBeq, "loop");
    a.op(op::kStaZp, 0xFB);
    a.op(op::kCpxImm, 32).branch(op::kBne, "track").op(op::kCmpImm, 26).branch(op::kBne, "track");
    a.op(op::kLdaImm, 0x0F).op16(op::kStaAbs, 0xDC01).op(op::kRts);
    // X counts the sweep values seen in order; a value out of order starts
    // the count again (at 1 when it is the 0 of a new sweep).
    a.label("track").op(op::kStxZp, 0xFC).op(op::kCmpZp, 0xFC).branch(op::kBne, "miss");
    a.op(op::kInx).op16(op::kJmp, "echo");
    a.label("miss").op(op::kLdxImm, 0).op(op::kCmpImm, 0).branch(op::kBne, "echo").op(op::kLdxImm, 1);
    a.label("echo").op(op::kLdaZp, 0xFB).op(op::kEorImm, 0x1F).op16(op::kStaAbs, 0xDC01);
    a.op16(op::kJmp, "loop");
    return a;
}

std::vector<uint8_t> sweep_echo_prg()
{
    const std::string sys = "2061";
    std::vector<uint8_t> file = {uint8_t(kBasicStart), uint8_t(kBasicStart >> 8)};
    const uint16_t next_line = uint16_t(kBasicStart + 2 + 2 + 1 + sys.size() + 1);
    file.insert(file.end(), {uint8_t(next_line), uint8_t(next_line >> 8), 10, 0, 0x9E});
    file.insert(file.end(), sys.begin(), sys.end());
    file.insert(file.end(), {0x00, 0x00, 0x00});  // end of line, end of program
    const std::vector<uint8_t> code = sweep_echo_code(kCodeAfterStub).code();
    file.insert(file.end(), code.begin(), code.end());
    return file;
}
