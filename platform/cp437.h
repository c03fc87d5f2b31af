// The PC character set (code page 437): how each of the 256 codes looks.
#pragma once

#include <cstdint>

// Unicode code point of the glyph of `code`; 0x00 shows as a blank.
char32_t cp437_to_unicode(uint8_t code);

// UTF-8 text of the glyph of `code` (a static string, never null).
const char* cp437_to_utf8(uint8_t code);

// The code whose glyph is `cp`, or -1 when code page 437 has none.
int unicode_to_cp437(char32_t cp);
