// SPDX-License-Identifier: GPL-3.0-or-later
// Small 6502 programs for tests, written as opcodes and operands with named
// labels (forward references included), so that a test reads as the program
// it runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace op {
constexpr uint8_t kBrk = 0x00, kPhp = 0x08, kOraImm = 0x09, kBpl = 0x10, kClc = 0x18, kJsr = 0x20, kAndImm = 0x29,
                  kBmi = 0x30, kSec = 0x38, kRti = 0x40, kPha = 0x48, kEorImm = 0x49, kJmp = 0x4C, kBvc = 0x50,
                  kCli = 0x58, kRts = 0x60, kPla = 0x68, kAdcImm = 0x69, kJmpInd = 0x6C, kSei = 0x78,
                  kStyZp = 0x84, kStaZp = 0x85, kStxZp = 0x86, kDey = 0x88, kTxa = 0x8A, kStaAbs = 0x8D,
                  kStxAbs = 0x8E, kBcc = 0x90, kStaIndY = 0x91, kTya = 0x98, kStaAbsY = 0x99, kLdaAbsY = 0xB9, kStaAbsX = 0x9D, kLdyImm = 0xA0,
                  kLdxImm = 0xA2, kLdyZp = 0xA4, kLdaZp = 0xA5, kLdxZp = 0xA6, kTay = 0xA8, kLdaImm = 0xA9,
                  kTax = 0xAA, kLdaAbs = 0xAD, kLdxAbs = 0xAE, kBcs = 0xB0, kLdaIndY = 0xB1, kLdaAbsX = 0xBD,
                  kCpyImm = 0xC0, kCmpZp = 0xC5, kIny = 0xC8, kCmpImm = 0xC9, kDex = 0xCA, kCmpAbs = 0xCD,
                  kBne = 0xD0, kCpxImm = 0xE0, kIncZp = 0xE6, kInx = 0xE8, kNop = 0xEA, kIncAbs = 0xEE,
                  kBeq = 0xF0;
}  // namespace op

class Asm6502 {
public:
    explicit Asm6502(uint16_t origin) : origin_(origin) {}

    uint16_t here() const { return uint16_t(origin_ + code_.size()); }
    Asm6502& label(const std::string& name)
    {
        labels_[name] = here();
        return *this;
    }
    // An instruction without an operand.
    Asm6502& op(uint8_t opcode) { return put(opcode); }
    // An instruction with a one-byte operand (immediate or zero page).
    Asm6502& op(uint8_t opcode, uint8_t operand) { return put(opcode).put(operand); }
    // An instruction with an address.
    Asm6502& op16(uint8_t opcode, uint16_t address) { return put(opcode).word(address); }
    // An instruction with the address of a label.
    Asm6502& op16(uint8_t opcode, const std::string& target)
    {
        put(opcode);
        absolute_.push_back({code_.size(), target});
        return word(0);
    }
    Asm6502& branch(uint8_t opcode, const std::string& target)
    {
        put(opcode);
        relative_.push_back({code_.size(), target});
        return put(0);
    }
    Asm6502& bytes(const std::vector<uint8_t>& data)
    {
        code_.insert(code_.end(), data.begin(), data.end());
        return *this;
    }
    Asm6502& text(const std::string& s) { return bytes(std::vector<uint8_t>(s.begin(), s.end())); }
    Asm6502& word(uint16_t w) { return put(uint8_t(w)).put(uint8_t(w >> 8)); }

    uint16_t address_of(const std::string& name) const { return labels_.at(name); }

    // The program with every label filled in.
    std::vector<uint8_t> code() const
    {
        std::vector<uint8_t> out = code_;
        for (const auto& f : absolute_) {
            const uint16_t a = labels_.at(f.label);
            out[f.at] = uint8_t(a);
            out[f.at + 1] = uint8_t(a >> 8);
        }
        for (const auto& f : relative_) {
            const int from = origin_ + int(f.at) + 1;
            out[f.at] = uint8_t(int(labels_.at(f.label)) - from);
        }
        return out;
    }

private:
    struct Fixup {
        size_t at;
        std::string label;
    };
    Asm6502& put(uint8_t b)
    {
        code_.push_back(b);
        return *this;
    }
    uint16_t origin_;
    std::vector<uint8_t> code_;
    std::map<std::string, uint16_t> labels_;
    std::vector<Fixup> absolute_, relative_;
};
