// SPDX-License-Identifier: GPL-3.0-or-later
// Paths in one-line messages: a message that would run past column 80 keeps
// the end of the path (the part that names the file) and drops its start.
#pragma once

// Writes `path` to `out` (`size` bytes) in at most `room` characters: as it
// is when it fits, else "..." and the path's end, from a folder boundary
// when one falls in that end.
void shorten_path(char* out, int size, const char* path, int room);
