// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cp437.h"

#include <cstring>

namespace {

// The glyph of every code, one row of sixteen codes per line. Code 0x00 has
// no glyph on the PC screen and shows as a blank; 0xFF is the no-break space.
constexpr char32_t kGlyphs[256] = {
    U' ',  U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶',  U'§',  U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ',  U'!',  U'"',  U'#',  U'$',  U'%',  U'&',  U'\'', U'(',  U')',  U'*',  U'+',  U',',  U'-',  U'.',  U'/',
    U'0',  U'1',  U'2',  U'3',  U'4',  U'5',  U'6',  U'7',  U'8',  U'9',  U':',  U';',  U'<',  U'=',  U'>',  U'?',
    U'@',  U'A',  U'B',  U'C',  U'D',  U'E',  U'F',  U'G',  U'H',  U'I',  U'J',  U'K',  U'L',  U'M',  U'N',  U'O',
    U'P',  U'Q',  U'R',  U'S',  U'T',  U'U',  U'V',  U'W',  U'X',  U'Y',  U'Z',  U'[',  U'\\', U']',  U'^',  U'_',
    U'`',  U'a',  U'b',  U'c',  U'd',  U'e',  U'f',  U'g',  U'h',  U'i',  U'j',  U'k',  U'l',  U'm',  U'n',  U'o',
    U'p',  U'q',  U'r',  U's',  U't',  U'u',  U'v',  U'w',  U'x',  U'y',  U'z',  U'{',  U'|',  U'}',  U'~',  U'⌂',
    U'Ç',  U'ü',  U'é',  U'â',  U'ä',  U'à',  U'å',  U'ç',  U'ê',  U'ë',  U'è',  U'ï',  U'î',  U'ì',  U'Ä',  U'Å',
    U'É',  U'æ',  U'Æ',  U'ô',  U'ö',  U'ò',  U'û',  U'ù',  U'ÿ',  U'Ö',  U'Ü',  U'¢',  U'£',  U'¥',  U'₧', U'ƒ',
    U'á',  U'í',  U'ó',  U'ú',  U'ñ',  U'Ñ',  U'ª',  U'º',  U'¿',  U'⌐', U'¬',  U'½',  U'¼',  U'¡',  U'«',  U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α',  U'ß',  U'Γ',  U'π',  U'Σ',  U'σ',  U'µ',  U'τ',  U'Φ',  U'Θ',  U'Ω',  U'δ',  U'∞', U'φ',  U'ε',  U'∩',
    U'≡', U'±',  U'≥', U'≤', U'⌠', U'⌡', U'÷',  U'≈', U'°',  U'∙', U'·',  U'√', U'ⁿ', U'²',  U'■', U'\u00A0',
};

// Encodes `cp` as UTF-8 into `out` (room for 5 bytes with the terminator).
void encode_utf8(char32_t cp, char* out)
{
    if (cp < 0x80) {
        *out++ = char(cp);
    } else if (cp < 0x800) {
        *out++ = char(0xC0 | (cp >> 6));
        *out++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = char(0xE0 | (cp >> 12));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    } else {
        *out++ = char(0xF0 | (cp >> 18));
        *out++ = char(0x80 | ((cp >> 12) & 0x3F));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    }
    *out = '\0';
}

struct Utf8Table {
    char text[256][5];
};

const Utf8Table& utf8_table()
{
    static const Utf8Table table = [] {
        Utf8Table t{};
        for (int code = 0; code < 256; code++) encode_utf8(kGlyphs[code], t.text[code]);
        return t;
    }();
    return table;
}

}  // namespace

char32_t cp437_to_unicode(uint8_t code)
{
    return kGlyphs[code];
}

const char* cp437_to_utf8(uint8_t code)
{
    return utf8_table().text[code];
}

int unicode_to_cp437(char32_t cp)
{
    // Code 0x00 borrows the blank's glyph; a blank is 0x20.
    for (int code = 1; code < 256; code++) {
        if (kGlyphs[code] == cp) return code;
    }
    return -1;
}

void cp437_text_to_utf8(const char* codes, char* out, size_t size)
{
    if (size == 0) return;
    size_t used = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(codes); *c; c++) {
        const char* piece = *c < 0x80 ? nullptr : cp437_to_utf8(*c);
        const size_t length = piece ? std::strlen(piece) : 1;
        if (used + length >= size) break;
        if (piece) std::memcpy(out + used, piece, length);
        else out[used] = char(*c);
        used += length;
    }
    out[used] = '\0';
}

namespace {

// Decodes the UTF-8 character at `p`; sets `length` to the bytes it takes.
// A byte that does not begin a well-formed character gives -1, length 1.
long decode_utf8(const unsigned char* p, int& length)
{
    length = 1;
    const unsigned char lead = p[0];
    const int tail = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? (lead < 0xF0 ? 2 : -1)
                                                      : lead >= 0xC2 ? 1 : -1;
    if (tail < 0) return -1;
    long cp = lead & (0x3F >> tail);
    for (int i = 1; i <= tail; i++) {
        if ((p[i] & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    length = tail + 1;
    return cp;
}

}  // namespace

void utf8_text_to_cp437(const char* text, char* out, size_t size)
{
    if (size == 0) return;
    size_t used = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p && used + 1 < size) {
        if (*p < 0x80) {
            out[used++] = char(*p++);
            continue;
        }
        int length = 1;
        const long cp = decode_utf8(p, length);
        const int code = cp < 0 ? -1 : unicode_to_cp437(char32_t(cp));
        out[used++] = code < 0 ? '?' : char(code);
        p += length;
    }
    out[used] = '\0';
}
