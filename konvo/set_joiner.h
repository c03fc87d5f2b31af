// Joins the four files of a Zipcode set (1!name to 4!name) into one record
// stream in the temporary file. Each file begins with two bytes that are
// skipped unread; 1!name then holds the disk ID; everything after that, file
// after file, is the record stream, and a record may run on from one file
// into the next.
#pragma once

#include <string>

// Reads `number` bytes from MY_FILE and discards them.
void skip_chars(int number);

// Copies the set into MY_FILE3, which is open for writing. `infile` holds
// "1!" and the base name; its first character is set to each file's digit in
// turn. Gives the disk ID from 1!name in `id1` and `id2`. A missing or
// unreadable set file, a 1!name too short to hold the ID and a failed write
// end the run with a message.
void join_set(std::string& infile, int& id1, int& id2);
