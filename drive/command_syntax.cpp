// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/command_syntax.h"

#include <initializer_list>

#include "drive/dos_error.h"

namespace {

constexpr uint8_t kCursorRight = 0x1D;
constexpr int kFirstWithoutColon = 3;

bool is_separator(uint8_t c)
{
    return c == ' ' || c == ',' || c == kCursorRight;
}

bool is_digit(uint8_t c)
{
    return c >= 0x30 && c < 0x40;
}

// One number from `i` on; `i` is left on the character that ended it.
uint8_t read_number(const uint8_t* text, int length, int& i)
{
    int digits[3] = {0, 0, 0};  // the last three, the newest first
    while (i < length && is_digit(text[i])) {
        digits[2] = digits[1];
        digits[1] = digits[0];
        digits[0] = text[i++] & 0x0F;
    }
    return uint8_t(digits[0] + 10 * digits[1] + 100 * digits[2]);
}

}  // namespace

int block_command_letter(const uint8_t* text, int length, uint8_t& letter)
{
    for (int i = 0; i < length; i++) {
        if (text[i] == ',') return kErrorSyntax;
        if (text[i] != '-') continue;
        letter = i + 1 < length ? text[i + 1] : 0;
        for (uint8_t known : {'A', 'F', 'R', 'W', 'E', 'P'})
            if (letter == known) return kErrorOk;
        return kErrorUnknownCommand;
    }
    return kErrorUnknownCommand;
}

int read_parameters_from(const uint8_t* text, int length, int start, Parameters& out)
{
    out = Parameters{};
    for (int i = start; i < length; i++) {
        if (is_separator(text[i])) continue;
        const uint8_t value = read_number(text, length, i);
        if (out.count == kMostParameters) return kErrorSyntax;
        out.values[out.count++] = value;
    }
    return kErrorOk;
}

int read_parameters(const uint8_t* text, int length, Parameters& out)
{
    int start = kFirstWithoutColon;
    for (int i = 0; i < length; i++)
        if (text[i] == ':') {
            start = i + 1;
            break;
        }
    return read_parameters_from(text, length, start, out);
}
