#include "platform/cp437.h"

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
