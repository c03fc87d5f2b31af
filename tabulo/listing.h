// Where a listing goes: always to standard output, and to the copy in
// DIRFILE.TXT when that is on. The copy and redirected output get the exact
// bytes; a terminal gets control bytes as code page 437 glyphs instead, so
// that bytes from an image can never drive the terminal.
#pragma once

#include <cstdio>

struct ListingOut {
    FILE* copy;   // DIRFILE.TXT, or nullptr when the copy is off
    bool glyphs;  // standard output is a terminal
};

// Formatted text, the same on standard output and in the copy.
void list_printf(const ListingOut& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// One byte (0..255) taken from the image.
void list_byte(const ListingOut& out, int kar);

// Text from the command line (the image's name): exact in the copy and in
// redirected output, shown safely on a terminal (terminal_text).
void list_text(const ListingOut& out, const char* text);
