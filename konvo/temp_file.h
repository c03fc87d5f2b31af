// The temporary file that receives the joined record stream. It gets a
// fresh unique name in the system's temporary directory ($TMPDIR, else
// /tmp), is readable by its owner only, and is removed on every way out,
// an ending signal (Ctrl-C, SIGTERM, a hang-up) included.
#pragma once

#include <cstdio>

// Creates the temporary file and opens it for writing; nullptr when it
// cannot be created.
FILE* create_temp_file();

// Opens the temporary file again for reading; nullptr on failure.
FILE* reopen_temp_file();

// Removes the temporary file if this run created it (its stream must be
// closed by then). Safe to call more than once.
void remove_temp_file();
