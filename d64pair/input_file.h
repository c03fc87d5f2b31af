// SPDX-License-Identifier: GPL-3.0-or-later
// Reads one input of d64pair whole, after checking that it is a regular
// file, so that a FIFO or a device never blocks or feeds the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sets `length` to the file's length and, when it is at most `limit` (the
// longest the caller accepts), reads the file into `bytes`; a longer file is
// not read. false with `reason` set when the file is missing, is no regular
// file or cannot be read.
bool read_input_file(const std::string& path, long limit, std::vector<uint8_t>& bytes, long& length,
                     std::string& reason);
