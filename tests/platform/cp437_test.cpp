// SPDX-License-Identifier: GPL-3.0-or-later
// The PC character set: glyphs of each range, UTF-8 text and the way back.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp437.h"

namespace {

// Decodes one UTF-8 character, or returns 0xFFFFFFFF when `text` is not
// exactly one well-formed character.
char32_t decode_one(const std::string& text)
{
    if (text.empty()) return 0xFFFFFFFF;
    unsigned char lead = static_cast<unsigned char>(text[0]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || text.size() != length) return 0xFFFFFFFF;
    char32_t cp = length == 1 ? lead : char32_t(lead & (0x7F >> length));
    for (size_t i = 1; i < length; i++) {
        unsigned char next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0xFFFFFFFF;
        cp = (cp << 6) | (next & 0x3F);
    }
    return cp;
}

TEST(Cp437, GlyphsOfEachRange)
{
    const struct {
        int code;
        char32_t glyph;
    } cases[] = {
        {0x00, U' '},  {0x01, U'☺'}, {0x0D, U'♪'}, {0x1F, U'▼'},    {0x20, U' '},
        {0x41, U'A'},  {0x7E, U'~'},  {0x7F, U'⌂'}, {0x80, U'Ç'},    {0x82, U'é'},
        {0x9F, U'ƒ'},  {0xA0, U'á'},  {0xB0, U'░'}, {0xC9, U'╔'},    {0xDB, U'█'},
        {0xE1, U'ß'},  {0xEE, U'ε'},  {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp437_to_unicode(uint8_t(c.code)), c.glyph) << std::hex << c.code;
    }
    EXPECT_STREQ(cp437_to_utf8(0x41), "A");
    EXPECT_STREQ(cp437_to_utf8(0x82), "\xC3\xA9");
    EXPECT_STREQ(cp437_to_utf8(0xC9), "\xE2\x95\x94");
}

TEST(Cp437, EveryCodeHasItsOwnGlyphButZeroSharesTheBlank)
{
    std::set<char32_t> glyphs;
    for (int code = 0; code < 256; code++) {
        char32_t glyph = cp437_to_unicode(uint8_t(code));
        glyphs.insert(glyph);
        EXPECT_EQ(decode_one(cp437_to_utf8(uint8_t(code))), glyph) << "code " << code;
        if (code > 0) {
            EXPECT_EQ(unicode_to_cp437(glyph), code) << "code " << code;
        }
    }
    EXPECT_EQ(glyphs.size(), 255u);
    EXPECT_EQ(unicode_to_cp437(U' '), 0x20);
}

TEST(Cp437, CharactersOutsideTheSetHaveNoCode)
{
    for (char32_t cp : {U'€', U'\u0001', U'\u007F', U'中', char32_t(0x1F600)}) {
        EXPECT_EQ(unicode_to_cp437(cp), -1) << std::hex << uint32_t(cp);
    }
}

// A typed line (screen codes) becomes UTF-8 text for a file name, and a file
// name becomes screen codes for a message, so that "Müll" is the same name
// in both places.
TEST(Cp437, TextBetweenScreenCodesAndUtf8)
{
    const struct {
        std::string codes;
        std::string utf8;
    } both_ways[] = {
        {"GAMES 1", "GAMES 1"},
        {"M\x81ll", "M\xC3\xBCll"},                       // ü
        {"\x9A" "ber/\xE1", "\xC3\x9C" "ber/\xC3\x9F"},    // Ü, ß
        {"\xDB", "\xE2\x96\x88"},                        // a block, three bytes
    };
    for (const auto& c : both_ways) {
        char utf8[64], codes[64];
        cp437_text_to_utf8(c.codes.c_str(), utf8, sizeof utf8);
        EXPECT_EQ(std::string(utf8), c.utf8);
        utf8_text_to_cp437(c.utf8.c_str(), codes, sizeof codes);
        EXPECT_EQ(std::string(codes), c.codes);
    }

    // Without a glyph, or not UTF-8 at all: a question mark each.
    const struct {
        std::string utf8;
        std::string codes;
    } shown[] = {
        {"\xE2\x82\xAC" "5", "?5"},   // the euro sign
        {"M\x81ll", "M?ll"},           // a stray byte
        {"x\xC3", "x?"},               // cut inside a character
        {"\xF0\x9F\x98\x80!", "?!"},  // four bytes
    };
    for (const auto& c : shown) {
        char codes[64];
        utf8_text_to_cp437(c.utf8.c_str(), codes, sizeof codes);
        EXPECT_EQ(std::string(codes), c.codes) << c.utf8;
    }

    // A character that does not fit is left out whole, never cut.
    char small[4];
    cp437_text_to_utf8("a\x81\x81", small, sizeof small);
    EXPECT_EQ(std::string(small), "a\xC3\xBC");
    cp437_text_to_utf8("ab\x81", small, sizeof small);
    EXPECT_EQ(std::string(small), "ab");
}

}  // namespace
