// SPDX-License-Identifier: GPL-3.0-or-later
// Typing at the keyboard: each character held as the key (with SHIFT where
// the keyboard needs it) that gives it, until the KERNAL's scan has put it
// into the keyboard buffer; then released long enough for the next scan to
// see no key, so that the same key typed twice counts twice. The next key
// waits while the buffer is full.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "c64/keyboard.h"

struct KeyStroke {
    uint8_t key = kNoKey;
    bool shift = false;
};

enum class TypistPhase { idle, holding, released };

struct Typist {
    std::vector<KeyStroke> strokes;
    size_t next = 0;
    TypistPhase phase = TypistPhase::idle;
    uint64_t released_until = 0;  // the cycle up to which the keys stay up
};

// Appends the keys for `text`: a carriage return, a newline or the two
// characters \n is RETURN. False with `error` naming a character that no key
// gives (nothing appended then).
bool typist_add(Typist& typist, const std::string& text, std::string& error);
// True while keys wait to be typed or one is held.
bool typist_busy(const Typist& typist);
// Moves the typing on at cycle `now`: `key_count` and `buffer_size` are the
// KERNAL's count of keys in the buffer and its size; `key_taken` says that
// the count rose since the last call (the scan took the held key).
void typist_poll(Typist& typist, KeyMatrix& keys, uint8_t key_count, uint8_t buffer_size, bool key_taken,
                 uint64_t now);
