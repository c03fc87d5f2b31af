#include "drive/command_syntax.h"

#include "drive/dos_error.h"

namespace {

constexpr uint8_t kCursorRight = 0x1D;

bool is_separator(uint8_t c)
{
    return c == ' ' || c == ',' || c == ':' || c == kCursorRight;
}

bool is_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

int block_command_word_end(const uint8_t* text, int length, uint8_t& letter)
{
    int dash = 0;
    while (dash < length && text[dash] != '-') {
        if (is_separator(text[dash])) return -1;
        dash++;
    }
    if (dash + 1 >= length) return -1;
    letter = text[dash + 1];
    int end = dash + 2;
    while (end < length && !is_separator(text[end]) && !is_digit(text[end])) end++;
    return end;
}

int parse_numbers(const uint8_t* text, int length, int word_end, int* values, int wanted)
{
    int i = word_end;
    for (int k = 0; k < length; k++)
        if (text[k] == ':') {
            i = k + 1;
            break;
        }
    for (int n = 0; n < wanted; n++) {
        while (i < length && is_separator(text[i])) i++;
        if (i >= length || !is_digit(text[i])) return kErrorSyntax;
        int value = 0, digits = 0;
        while (i < length && is_digit(text[i])) {
            value = value * 10 + (text[i++] - '0');
            if (++digits > 3) return kErrorSyntax;
        }
        if (value > 255 || (i < length && !is_separator(text[i]))) return kErrorSyntax;
        values[n] = value;
    }
    return kErrorOk;
}
