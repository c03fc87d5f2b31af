// The streams of one conversion run and its single way out after an error:
// everything the run created is closed and removed before the program ends,
// so the same command can be given again at once.
#pragma once

#include <cstdio>

// The current input: each set file in turn while joining, then the
// temporary file while decoding.
extern FILE* MY_FILE;
// The D64 output.
extern FILE* MY_FILE2;
// The temporary file while it is being written, afterwards the Q64 output.
extern FILE* MY_FILE3;

// Records an output file that this run created, so that an error removes it.
void note_output_file(const char* name);

// Closes every open stream, removes the temporary file and the output files
// this run created, releases the image store and ends with status 1. The
// caller has printed its message already.
[[noreturn]] void fail_run();
