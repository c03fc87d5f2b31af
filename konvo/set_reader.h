// Reads the four files of a Zipcode set (1!name to 4!name) into one record
// stream in memory. Each file begins with two bytes that are skipped
// unread; 1!name then holds the disk ID; everything after that, file after
// file, is the record stream, and a record may run on from one file into
// the next.
#pragma once

#include <cstddef>
#include <string>

// The longest stream 683 records can take: a run-length record is at most
// 2 + 2 + 255 coded bytes + 2 bytes of a last run that overhangs its count.
// Bytes past it can never be read as part of a record.
constexpr size_t kMaxStreamBytes = 683 * 261;

struct SetStream {
    unsigned char bytes[kMaxStreamBytes];
    size_t size;
    int id1, id2;
};

// The name of set file `digit` ('1' to '4') of the set `base_name`: the
// digit and "!" in front of the whole name (1!zip/game), or, when that is
// not there and the name has a folder, before its last part (zip/1!game).
std::string set_file_name(const std::string& base_name, char digit, bool in_front);

// Reads the set `base_name` into `stream`, each file with one read as a
// rule. A missing set file, one that is no plain file or cannot be read and
// a first file too short to hold the ID end the run with a message.
void read_set(const std::string& base_name, SetStream& stream);
