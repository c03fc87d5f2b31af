// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the record stream of a Zipcode set straight from its four files
// (1!name to 4!name), through one small window that is refilled as the
// decoder goes. Each file begins with two bytes that are skipped unread;
// 1!name then holds the disk ID; everything after that, file after file,
// is the record stream, and a record may run on from one file into the
// next.
#pragma once

#include <cstddef>
#include <string>

// The longest record: a run-length record is at most 2 + 2 + 255 coded
// bytes + 2 bytes of a last run that overhangs its count. With this many
// bytes in the window a record never has to wait for the next read.
constexpr size_t kMaxRecordBytes = 261;
constexpr size_t kWindowBytes = 16384;
// Bytes past the window's end that the decoder may read sixteen at a time
// beyond the last byte it uses; kept zero after the window's bytes.
constexpr size_t kWindowSlack = 16;

struct SetStream {
    std::string names[4];  // as found, for the messages
    size_t unread[4];      // bytes of each file still to read, leading bytes included
    int file;              // the file being read, 0 to 3
    bool at_file_start;    // its leading bytes still to be skipped
    unsigned char window[kWindowBytes + kWindowSlack];
    size_t at, size;  // the unread bytes of the window: window[at] to window[size - 1]
    int id1, id2;
};

// The name of set file `digit` ('1' to '4') of the set `base_name`: the
// digit and "!" in front of the whole name (1!zip/game), or, when that is
// not there and the name has a folder, before its last part (zip/1!game).
std::string set_file_name(const std::string& base_name, char digit, bool in_front);

// Opens all four files of the set `base_name` (kept in SET_FILES), takes
// the disk ID and fills the window. A missing set file, one that is no
// plain file or cannot be read and a first file too short to hold the ID
// end the run with a message.
void open_set(const std::string& base_name, SetStream& stream);

// Refills the window, unless it holds kMaxRecordBytes or more: after it
// the window holds at least that many bytes or all that the set has left.
// The kWindowSlack bytes after the window's last byte are zero.
// A failed read ends the run with a message.
void refill(SetStream& stream);

// Closes the set files.
void close_set();
