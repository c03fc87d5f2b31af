// SPDX-License-Identifier: GPL-3.0-or-later
// What a console backend supplies to the shared console code: showing the
// screen and delivering keys. One backend is linked into each program.
#pragma once

#include "platform/screen.h"

// Special values of console_backend_read_key.
constexpr int kKeyNone = -1;        // no key waiting (non-blocking read only)
constexpr int kKeyEndOfInput = -2;  // the input has ended
constexpr int kKeyExtended = 0x100; // kKeyExtended + scan code: a two-part key

// Shows `screen` as it now stands (called after every console operation).
void console_backend_present(const Screen& screen);
// Reads one key: a byte 0..255, kKeyExtended + scan code, or kKeyEndOfInput.
// Without `wait`, returns kKeyNone when no key is waiting.
int console_backend_read_key(bool wait);
// See con_suspend and con_resume.
void console_backend_suspend();
void console_backend_resume();
