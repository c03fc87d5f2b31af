// SPDX-License-Identifier: GPL-3.0-or-later
// The PC character set (code page 437): how each of the 256 codes looks.
#pragma once

#include <cstddef>
#include <cstdint>

// Unicode code point of the glyph of `code`; 0x00 shows as a blank.
char32_t cp437_to_unicode(uint8_t code);

// UTF-8 text of the glyph of `code` (a static string, never null).
const char* cp437_to_utf8(uint8_t code);

// The code whose glyph is `cp`, or -1 when code page 437 has none.
int unicode_to_cp437(char32_t cp);

// File names on Linux are UTF-8 text, while the screen and the keyboard
// speak code page 437. These two convert a whole string between them.
//
// The codes of a typed line as UTF-8: codes below 0x80 stay as they are,
// the others become their glyph's UTF-8 text. Stops before a character that
// would not fit in `size` bytes with the terminator, so no character is cut.
void cp437_text_to_utf8(const char* codes, char* out, size_t size);
// UTF-8 text as screen codes: bytes below 0x80 stay as they are, a character
// with a glyph becomes its code, anything else (no glyph, or bytes that are
// not UTF-8) becomes '?'. Stops where `size` bytes with the terminator are
// full.
void utf8_text_to_cp437(const char* text, char* out, size_t size);
