// How the DOS reads the parameters of its block and user commands
// ("U1:2 0 18 0", "U1 2,0,18,0", "B-P 2,1"): decimal numbers of up to three
// digits separated by spaces, commas, colons or cursor-right, starting after
// the command's first colon or, without one, after the command word.
#pragma once

#include <cstdint>

// Where the command word of a block command ("B-R", "BLOCK-READ") ends, or
// -1 when it has no dash and letter. `letter` gets the letter after the dash.
int block_command_word_end(const uint8_t* text, int length, uint8_t& letter);
// Reads `wanted` numbers (0 to 255) from the parameters of a command whose
// word ends at `word_end`. Returns 0, or the syntax error 30 when a number is
// missing, too large or mixed with other characters; numbers after the
// wanted ones are ignored.
int parse_numbers(const uint8_t* text, int length, int word_end, int* values, int wanted);
