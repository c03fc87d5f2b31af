// SPDX-License-Identifier: GPL-3.0-or-later
// How one directory entry turns into the text of its listing line.
#pragma once

// The byte that the listing shows for entry byte `b` (0..255): small letters
// become capitals, bytes above 0x5D and control codes 0x01-0x1F become
// spaces, and every other byte (0 included) stays as it is. The result is
// 0x00 or lies from 0x20 to 0x5D.
int filter_entry_byte(int b);

// The three-letter name of the file type in bits 0 to 3 of `type_byte`.
const char* file_type_name(int type_byte);

// "*" for a file whose type byte has bits 4 to 7 clear (not closed), else " ".
const char* open_file_marker(int type_byte);

// "<" for a locked file (bit 6 of the type byte set), else "".
const char* locked_marker(int type_byte);
