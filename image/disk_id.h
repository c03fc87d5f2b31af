// SPDX-License-Identifier: GPL-3.0-or-later
// Which disk IDs the 1541's DOS can give a disk. A restore formats the disk
// with "N:name,id"; the DOS's parser takes "*" and "?" anywhere after the
// colon as patterns and "=" as the start of a second file name, and refuses
// such a command (30, SYNTAX ERROR) without formatting. Every other byte,
// $0D included when the command ends in a carriage return of its own, goes
// into the sector headers as it is. vorlink64 keeps the same list.
#pragma once

#include <cstdint>

// The bytes an ID may not hold, as a string.
constexpr char kUnformattableIdBytes[] = "*?=";

// True when the DOS can format a disk with the ID id1, id2.
bool disk_id_formattable(uint8_t id1, uint8_t id2);
