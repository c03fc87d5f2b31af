// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/typing.h"

namespace {

// Longer than one period of the KERNAL's 60 Hz interrupt (16422 cycles on a
// PAL machine), so that a scan runs while no key is down.
constexpr uint64_t kReleasedCycles = 20000;

}  // namespace

bool typist_add(Typist& typist, const std::string& text, std::string& error)
{
    std::vector<KeyStroke> strokes;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            c = '\r';
            i++;
        }
        KeyStroke s;
        if (!key_for_char(c, s.key, s.shift)) {
            const unsigned char u = static_cast<unsigned char>(c);
            error = u >= 0x20 && u < 0x7F ? std::string("no key of the C64 types '") + c + "'"
                                          : "no key of the C64 types the character " + std::to_string(u);
            return false;
        }
        strokes.push_back(s);
    }
    typist.strokes.insert(typist.strokes.end(), strokes.begin(), strokes.end());
    return true;
}

bool typist_busy(const Typist& typist)
{
    return typist.next < typist.strokes.size() || typist.phase != TypistPhase::idle;
}

void typist_poll(Typist& typist, KeyMatrix& keys, uint8_t key_count, uint8_t buffer_size, bool key_taken,
                 uint64_t now)
{
    switch (typist.phase) {
    case TypistPhase::holding:
        if (!key_taken) return;
        key_release_all(keys);
        typist.phase = TypistPhase::released;
        typist.released_until = now + kReleasedCycles;
        return;
    case TypistPhase::released:
        if (now < typist.released_until) return;
        typist.phase = TypistPhase::idle;
        [[fallthrough]];
    case TypistPhase::idle:
        if (typist.next >= typist.strokes.size() || key_count >= buffer_size) return;
        const KeyStroke& s = typist.strokes[typist.next++];
        if (s.shift) key_press(keys, kKeyLeftShift);
        key_press(keys, s.key);
        typist.phase = TypistPhase::holding;
        return;
    }
}
