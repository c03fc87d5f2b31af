// Lists the current directory for the user, as the PC's "dir" command would.
#pragma once

// Prints a listing of the current directory (names, sizes, dates) on
// standard output. Returns 0, or -1 when the directory cannot be read (the
// reason is printed instead).
int shell_list_directory();
