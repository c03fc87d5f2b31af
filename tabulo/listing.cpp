#include "tabulo/listing.h"

#include <cstdarg>

#include "platform/cp437.h"
#include "tabulo/terminal_text.h"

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
    if (out.glyphs && (kar < 0x20 || kar >= 0x7F))
        std::fputs(cp437_to_utf8(static_cast<unsigned char>(kar)), stdout);
    else
        std::putchar(kar);
    if (out.copy) std::fputc(kar, out.copy);
}

void list_text(const ListingOut& out, const char* text)
{
    std::fputs(out.glyphs ? terminal_text(text).c_str() : text, stdout);
    if (out.copy) std::fputs(text, out.copy);
}
