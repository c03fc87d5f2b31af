// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabulo/listing.h"

#include <cstdarg>
#include <string>

#include "platform/cp437.h"
#include "tabulo/terminal_text.h"

namespace {

// C0 controls, DEL and the C1 controls 0x80-0x9F: bytes a terminal may act
// on instead of showing.
bool control_byte(int kar)
{
    return kar < 0x20 || (kar >= 0x7F && kar <= 0x9F);
}

}  // namespace

void list_printf(const ListingOut& out, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    if (out.copy) {
        va_start(args, format);
        std::vfprintf(out.copy, format, args);
        va_end(args);
    }
}

void list_byte(const ListingOut& out, int kar)
{
    kar &= 0xFF;
    const char* glyph = cp437_to_utf8(static_cast<unsigned char>(kar));
    if (control_byte(kar) || (out.glyphs && kar >= 0x7F))
        std::fputs(glyph, stdout);
    else
        std::putchar(kar);
    if (!out.copy) return;
    if (control_byte(kar))
        std::fputs(glyph, out.copy);
    else
        std::fputc(kar, out.copy);
}

void list_text(const ListingOut& out, const char* text)
{
    const std::string shown = terminal_text(text);
    std::fputs(shown.c_str(), stdout);
    if (out.copy) std::fputs(shown.c_str(), out.copy);
}
