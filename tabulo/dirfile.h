// SPDX-License-Identifier: GPL-3.0-or-later
// DIRFILE.TXT, the copy of the listings. In a folder that others may write
// to, the name may have been set up to lead elsewhere: the copy only ever
// appends to a regular file of the user's own under that very name, or
// makes it afresh.
#pragma once

#include <cstdio>

enum class CopyRefusal {
    none,
    symbolic_link,  // the name is a symbolic link, which is never followed
    not_regular,    // a folder, a FIFO, a device...
    not_owned,      // a regular file that belongs to another user
    open_failed,    // the open itself failed; errno says why
};

// Opens `name` for appending, creating it when it is not there. Returns the
// stream, or nullptr with the reason in `why`. The checks look at the file
// that was opened, never at the name again, so nothing can be swapped in
// between; a FIFO's open does not block.
FILE* open_copy_file(const char* name, CopyRefusal& why);
