// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/screen_text.h"

namespace {

constexpr uint8_t kReverse = 0x80;

}  // namespace

char screen_code_char(uint8_t code)
{
    code &= uint8_t(~kReverse);
    if (code >= 1 && code <= 26) return char('A' + code - 1);
    if (code >= 32 && code <= 63) return char(code);
    return '.';
}

std::string screen_text(const uint8_t* screen)
{
    std::string text;
    text.reserve(kScreenRows * (kScreenColumns + 1));
    for (int row = 0; row < kScreenRows; row++) {
        for (int col = 0; col < kScreenColumns; col++) text += screen_code_char(screen[row * kScreenColumns + col]);
        text += '\n';
    }
    return text;
}
