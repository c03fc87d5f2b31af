// SPDX-License-Identifier: GPL-3.0-or-later
// The text screen as characters: 25 lines of 40, each screen code as the
// character it shows in the upper-case set (1-26 as A-Z, 32-63 as
// themselves), reverse video as the plain character, any other code as '.'.
#pragma once

#include <cstdint>
#include <string>

constexpr int kScreenColumns = 40;
constexpr int kScreenRows = 25;

char screen_code_char(uint8_t code);
// The 1000 screen codes from `screen` as 25 lines, each ended by '\n'.
std::string screen_text(const uint8_t* screen);
