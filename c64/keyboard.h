// SPDX-License-Identifier: GPL-3.0-or-later
// The C64's keyboard matrix: 64 keys, each a switch joining one line of
// CIA 1 port A (a column) with one line of port B (a row). The two control
// ports sit on the same lines (port 2 on port A, port 1 on port B), so a key
// held while the cable is in use joins a cable line of one port with one of
// the other, as on the real board.
//
// The matrix, by column (PA0-PA7) and row (PB0-PB7), from the Programmer's
// Reference Guide's keyboard matrix and the KERNAL's key table at $EB81
// (key index = column * 8 + row):
//   PA0: DEL RETURN CRSR-RIGHT F7 F1 F3 F5 CRSR-DOWN
//   PA1: 3 W A 4 Z S E LEFT-SHIFT
//   PA2: 5 R D 6 C F T X
//   PA3: 7 Y G 8 B H U V
//   PA4: 9 I J 0 M K O N
//   PA5: + P L - . : @ ,
//   PA6: POUND * ; HOME RIGHT-SHIFT = UP-ARROW /
//   PA7: 1 LEFT-ARROW CTRL 2 SPACE C= Q RUN/STOP
#pragma once

#include <cstdint>

constexpr uint8_t kKeyReturn = 1;
constexpr uint8_t kKeyLeftShift = 15;
constexpr uint8_t kNoKey = 0xFF;

struct KeyMatrix {
    uint8_t rows_held[8] = {};  // per column: the rows whose key there is held
};

inline uint8_t key_column(uint8_t key) { return uint8_t(key >> 3); }
inline uint8_t key_row(uint8_t key) { return uint8_t(key & 7); }

void key_press(KeyMatrix& keys, uint8_t key);
void key_release_all(KeyMatrix& keys);

// What the held keys do to the two ports: given the levels the ports'
// drivers and the control ports put on the lines (1 = high), the levels
// once the switches join them. A low line on either side pulls every line
// its held keys join it to.
void key_matrix_levels(const KeyMatrix& keys, uint8_t& port_a_levels, uint8_t& port_b_levels);

// The key (and whether SHIFT goes with it) that types the character `c` in
// the upper-case set; false for a character no key gives.
bool key_for_char(char c, uint8_t& key, bool& shift);
