// SPDX-License-Identifier: GPL-3.0-or-later
// A file name as OPEN sends it to the DOS: "@0:NAME,P,W". An "@" first asks
// for the file to be replaced; everything up to a colon is the drive; the
// name runs to the first comma, and each comma after it brings a letter: a
// mode (R, W, A, M, looked up first) or a type (S, P, U, L) (R, W, A, M). Names are matched against the
// directory's 16-byte names, padded with $A0, with "?" for any one
// character and "*" for the rest.
#pragma once

#include <cstdint>

constexpr int kFileNameLength = 16;
constexpr uint8_t kNamePadding = 0xA0;

// The file types as the directory entry's low bits hold them.
constexpr uint8_t kTypeDeleted = 0, kTypeSeq = 1, kTypePrg = 2, kTypeUsr = 3, kTypeRel = 4;
constexpr uint8_t kTypeClosed = 0x80;
constexpr uint8_t kTypeLocked = 0x40;
constexpr uint8_t kTypeMask = 0x07;

struct FileName {
    const uint8_t* name = nullptr;  // the pattern, without drive or suffixes
    int length = 0;
    bool replace = false;   // "@"
    int drive = 0;
    uint8_t type = 0;       // kType..., 0 when none was given
    char mode = 0;          // 'R', 'W', 'A', 'M', or 0
};

// Splits `text`; false when a suffix is not a type or mode the DOS knows.
bool parse_file_name(const uint8_t* text, int length, FileName& out);
// True when the directory's `entry_name` (16 bytes) matches the pattern.
bool name_matches(const uint8_t* pattern, int length, const uint8_t* entry_name);
// True when the pattern holds "*" or "?".
bool has_wildcards(const uint8_t* pattern, int length);
