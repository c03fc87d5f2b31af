// SPDX-License-Identifier: GPL-3.0-or-later
// Plain standard-stream helpers for the line-oriented programs: they clear
// the screen and wait for a key only when a terminal is there.
#pragma once

// True when standard output is a terminal.
bool stdout_is_terminal();
// Clears the terminal's screen; does nothing when standard output is not a
// terminal, so no escape sequence lands in a redirected listing.
void terminal_clear_screen();
// Throws away typed-ahead input when standard input is a terminal.
void terminal_flush_input();
// Reads one key without echo from a terminal, or one byte from any other
// standard input; end of input ends the wait. Returns the byte or -1.
int terminal_read_key();
