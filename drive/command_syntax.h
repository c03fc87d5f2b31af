// SPDX-License-Identifier: GPL-3.0-or-later
// How the DOS reads the parameters of its block and user commands
// ("U1:2 0 18 0", "U1 2,0,18,0", "B-P 2,1"), and of OPEN's "#n":
// - reading starts after the command's first colon, or without one at its
//   fourth character;
// - spaces, commas and cursor-right separate;
// - a number is a run of the characters '0' to '?' (each counts as its low
//   four bits, so ':' is 10), of which the last three count; its low byte is
//   the parameter;
// - the character that ends a number is passed over, whatever it is; a
//   character that starts no number counts as the number 0;
// - a parameter that is not given is 0; a fifth one is a syntax error (30).
#pragma once

#include <cstdint>

constexpr int kMostParameters = 4;

struct Parameters {
    uint8_t values[kMostParameters] = {};
    int count = 0;
};

// The block command's letter after its dash ("B-R", "BLOCK-READ"): 0, or 31
// when there is no dash or a letter the DOS does not know (30 when a comma
// comes before the dash).
int block_command_letter(const uint8_t* text, int length, uint8_t& letter);
// The parameters of a block or user command of `length` bytes: 0, or 30.
int read_parameters(const uint8_t* text, int length, Parameters& out);
// The parameters from character `start` on, without looking for a colon,
// as OPEN's "#n" is read: 0, or 30.
int read_parameters_from(const uint8_t* text, int length, int start, Parameters& out);
