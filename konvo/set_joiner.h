// Joins the four files of a Zipcode set (1!name to 4!name) into one record
// stream in the temporary file. Each file begins with two bytes that are
// skipped unread; 1!name then holds the disk ID; everything after that, file
// after file, is the record stream, and a record may run on from one file
// into the next.
#pragma once

#include <string>

// Reads `number` bytes from MY_FILE and discards them.
void skip_chars(int number);

// The name of set file `digit` ('1' to '4') of the set `base_name`: the
// digit and "!" in front of the whole name (1!zip/game). When no file has
// that name and the base name has a folder, the prefix goes before its last
// part instead (zip/1!game).
std::string set_file_name(const std::string& base_name, char digit);

// Copies the set `base_name` into MY_FILE3, which is open for writing, file
// by file. Gives the disk ID from the first file in `id1` and `id2`. A
// missing set file, one that is no plain file or cannot be read, a first
// file too short to hold the ID and a failed write end the run with a
// message.
void join_set(const std::string& base_name, int& id1, int& id2);
