// SPDX-License-Identifier: GPL-3.0-or-later
// What the programs ask of a file name before they touch it: whether the name
// is taken at all, and whether it is a plain file that can be opened without
// blocking (a FIFO or a device would hang an ordinary open, or feed it
// endlessly).
#pragma once

#include <cstdio>

// True when something exists under `path` (a file, a directory, a link,
// even one that cannot be read): the name is taken.
bool name_taken(const char* path);

// True when `path` leads (through links) to a regular file.
bool is_regular_file(const char* path);

// Opens `path` as a stream in `mode` ("rb", "ab", ...) only if it is a regular
// file; the open itself never blocks on a FIFO. Returns nullptr with errno
// set: EINVAL when the name is not a regular file, else the open's error.
FILE* open_regular_file(const char* path, const char* mode);
