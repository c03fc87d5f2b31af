// SPDX-License-Identifier: GPL-3.0-or-later
// Text from outside the program (a file name typed on the command line)
// made safe to show on a terminal: it can never drive the terminal.
#pragma once

#include <string>

// `text` as a terminal should show it: control bytes (0x00-0x1F, 0x7F), C1
// control characters and bytes that are not part of valid UTF-8 become their
// code page 437 glyphs, as bytes from an image do; every other character,
// UTF-8 letters of a file name included, stays as it is.
std::string terminal_text(const std::string& text);
