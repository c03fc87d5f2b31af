// SPDX-License-Identifier: GPL-3.0-or-later
// The kit's own status line: row 25, columns 1 to 44, the one place that
// neither the track map, the menu nor a listing uses. It tells how an
// operation ended, that a screen waits for a key, or what the C64 is being
// waited on for.
#pragma once

constexpr int kStatusRow = 25;
constexpr int kStatusWidth = 44;

// Shows one line of text there (cut to 44 characters), in normal intensity,
// leaving the cursor where it was.
void status_line_show(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Blanks the status line, leaving the cursor where it was.
void status_line_clear();
