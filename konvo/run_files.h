// SPDX-License-Identifier: GPL-3.0-or-later
// The files of one conversion run and its single way out after an error:
// everything the run created is closed and removed before the program ends,
// so the same command can be given again at once.
//
// Each output is written under a temporary name in its own folder and gets
// its own name only once both are complete, so a run that is stopped at any
// point (an error, Ctrl-C, SIGTERM, a hang-up) never leaves a file under an
// output's name that looks finished. A SIGKILL may leave a temporary
// konvo-partial-* file, never a partial output under its own name.
#pragma once

// Descriptors of the four set files while they are read (-1 when closed),
// of the D64 output and of the Q64 output.
extern int SET_FILES[4];
extern int MY_FILE2;
extern int MY_FILE3;

// Creates the file that output `name` is written into, under a temporary
// name beside it, and opens it for reading and writing; -1 when it cannot
// be created (or when `name` is the output created before it, under
// another spelling). An error or an ending signal removes it.
int create_output(const char* name);

// Closes an output; false, with errno set, when that fails.
bool close_output(int& fd);

// Renames the finished outputs, closed by now, to their own names in the
// order they were created. A name that was taken meanwhile is never
// replaced: that is an error with its message, and the run ends.
void name_outputs();

// Closes every open file, removes the output files this run created and
// ends with status 1. The caller has printed its message already.
[[noreturn]] void fail_run();
