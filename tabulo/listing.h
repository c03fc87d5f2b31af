// SPDX-License-Identifier: GPL-3.0-or-later
// Where a listing goes: always to standard output, and to the copy in
// DIRFILE.TXT when that is on. No control byte from an image or a file name
// ever reaches either raw, so viewing the listing or the copy can never
// drive a terminal: control bytes show as their code page 437 glyphs, as the
// listing on a terminal shows them.
#pragma once

#include <cstdio>

struct ListingOut {
    FILE* copy;   // DIRFILE.TXT, or nullptr when the copy is off
    bool glyphs;  // standard output is a terminal
};

// Formatted text, the same on standard output and in the copy.
void list_printf(const ListingOut& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// One byte (0..255) taken from the image. A control byte (C0, DEL or C1)
// becomes its glyph everywhere; a terminal gets every byte above 0x7E as
// its glyph; every other byte goes out exactly as it is.
void list_byte(const ListingOut& out, int kar);

// Text from the command line (the image's name), as terminal_text shows it,
// on standard output and in the copy alike.
void list_text(const ListingOut& out, const char* text);
