// SPDX-License-Identifier: GPL-3.0-or-later
// Lists the current directory for the user, as the PC's "dir" command would.
#pragma once

#include <string>
#include <vector>

// The listing of the current directory (names, sizes, dates), one line per
// element, in UTF-8 as the file system names them. Returns 0, or -1 when
// the directory cannot be read (the one line then says why).
int shell_directory_lines(std::vector<std::string>& lines);

// Prints a listing of the current directory (names, sizes, dates) on
// standard output. Returns 0, or -1 when the directory cannot be read (the
// reason is printed instead).
int shell_list_directory();
