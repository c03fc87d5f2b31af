// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/keyboard.h"

#include <cctype>
#include <cstring>

namespace {

// The keys by index, as the KERNAL's table names them; 0 where the key
// types nothing printable here.
const char kUnshifted[65] =
    "\0\r\0\0\0\0\0\0"
    "3WA4ZSE\0"
    "5RD6CFTX"
    "7YG8BHUV"
    "9IJ0MKON"
    "+PL-.:@,"
    "\0*;\0\0=\0/"
    "1\0\0" "2 \0Q\0";

struct ShiftedKey {
    char c;
    char base;  // the unshifted key it is on
};
const ShiftedKey kShifted[] = {
    {'!', '1'}, {'"', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'&', '6'}, {'\'', '7'}, {'(', '8'},
    {')', '9'}, {'[', ':'}, {']', ';'}, {'<', ','}, {'>', '.'}, {'?', '/'},
};

bool unshifted_key(char c, uint8_t& key)
{
    for (uint8_t i = 0; i < 64; i++)
        if (kUnshifted[i] == c && c != '\0') {
            key = i;
            return true;
        }
    return false;
}

}  // namespace

void key_press(KeyMatrix& keys, uint8_t key) { keys.rows_held[key_column(key)] |= uint8_t(1 << key_row(key)); }

void key_release_all(KeyMatrix& keys) { std::memset(keys.rows_held, 0, sizeof keys.rows_held); }

void key_matrix_levels(const KeyMatrix& keys, uint8_t& port_a_levels, uint8_t& port_b_levels)
{
    uint8_t held = 0;
    for (uint8_t rows : keys.rows_held) held |= rows;
    if (!held) return;  // nothing joins the ports
    uint8_t a = port_a_levels, b = port_b_levels;
    // Two keys in one row join two columns: the pull spreads through the
    // switches until nothing changes (a few rounds at most).
    for (int round = 0; round < 16; round++) {
        uint8_t new_a = a, new_b = b;
        for (int col = 0; col < 8; col++) {
            const uint8_t rows = keys.rows_held[col];
            if (!(a & (1 << col))) new_b &= uint8_t(~rows);
            if (rows & ~b) new_a &= uint8_t(~(1 << col));
        }
        if (new_a == a && new_b == b) break;
        a = new_a;
        b = new_b;
    }
    port_a_levels = a;
    port_b_levels = b;
}

bool key_for_char(char c, uint8_t& key, bool& shift)
{
    shift = false;
    if (c == '\n') c = '\r';
    c = char(std::toupper(static_cast<unsigned char>(c)));
    if (unshifted_key(c, key)) return true;
    for (const ShiftedKey& s : kShifted)
        if (s.c == c) {
            shift = true;
            return unshifted_key(s.base, key);
        }
    return false;
}
