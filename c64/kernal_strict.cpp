// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/kernal_strict.h"

#include "c64/kernal.h"
#include "m6502/m6502.h"

namespace {

// Each jump-table call the machine serves, with what its documentation says
// it leaves alone ("registers affected" lists the others) and whether it
// reports errors in the carry. The sources are listed in c64/c64_rules.md.
constexpr KernalCallRule kRules[] = {
    {kReadst, "READST", kKeepsX | kKeepsY | kResultInA},
    {kSetlfs, "SETLFS", kKeepsA | kKeepsX | kKeepsY},
    {kSetnam, "SETNAM", kKeepsA | kKeepsX | kKeepsY},
    {kOpen, "OPEN", kCarryIsError},
    {kClose, "CLOSE", kCarryIsError},
    {kChkin, "CHKIN", kKeepsY | kCarryIsError},
    {kChkout, "CHKOUT", kKeepsY | kCarryIsError},
    {kClrchn, "CLRCHN", kKeepsY},
    {kChrin, "CHRIN", kKeepsY | kResultInA},
    {kChrout, "CHROUT", kKeepsX | kKeepsY},
    {kSave, "SAVE", kCarryIsError},
    {kGetin, "GETIN", kResultInA},
    {kClall, "CLALL", kKeepsY},
};

// The flags no call promises anything about.
constexpr uint8_t kLooseFlags = kFlagN | kFlagV | kFlagZ;

}  // namespace

const KernalCallRule* kernal_call_rule(uint16_t address)
{
    for (const KernalCallRule& r : kRules)
        if (r.address == address) return &r;
    return nullptr;
}

void kernal_scramble(const KernalCallRule& rule, const M6502& before, M6502& after, std::mt19937& rng)
{
    const uint32_t drawn = rng();
    const bool error = (rule.keeps & kCarryIsError) && (after.p & kFlagC);
    if (rule.keeps & kKeepsA) after.a = before.a;
    else if (!(rule.keeps & kResultInA) && !error) after.a = uint8_t(drawn);
    after.x = (rule.keeps & kKeepsX) ? before.x : uint8_t(drawn >> 8);
    after.y = (rule.keeps & kKeepsY) ? before.y : uint8_t(drawn >> 16);
    uint8_t loose = kLooseFlags;
    if (!(rule.keeps & kCarryIsError)) loose |= kFlagC;
    after.p = uint8_t((after.p & ~loose) | (uint8_t(drawn >> 24) & loose));
}
