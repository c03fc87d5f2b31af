// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabulo/terminal_text.h"

#include "platform/cp437.h"

namespace {

bool continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence of a printable character (U+00A0 on)
// that starts at `at`, or 0 when there is none.
size_t printable_sequence(const std::string& text, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (lead == 0xC2) low = 0xA0;       // U+0080-U+009F are the C1 controls
    else if (lead == 0xE0) low = 0xA0;  // overlong
    else if (lead == 0xED) high = 0x9F; // surrogates
    else if (lead == 0xF0) low = 0x90;  // overlong
    else if (lead == 0xF4) high = 0x8F; // above U+10FFFF
    if (at + length > text.size()) return 0;
    const unsigned char second = static_cast<unsigned char>(text[at + 1]);
    if (second < low || second > high) return 0;
    for (size_t k = 2; k < length; k++)
        if (!continuation(static_cast<unsigned char>(text[at + k]))) return 0;
    return length;
}

}  // namespace

std::string terminal_text(const std::string& text)
{
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[at]);
        if (b >= 0x20 && b < 0x7F) {
            shown += char(b);
            at++;
            continue;
        }
        size_t length = b >= 0x80 ? printable_sequence(text, at) : 0;
        if (length > 0) {
            shown.append(text, at, length);
            at += length;
        } else {
            shown += cp437_to_utf8(b);
            at++;
        }
    }
    return shown;
}
