// SPDX-License-Identifier: GPL-3.0-or-later
// V: the DOS's validate. It initialises the drive (so every data channel is
// closed), builds the BAM anew from the directory: the blocks of every
// closed file's chain (and a relative file's side sectors), the directory's
// own chain from 18/0; it deletes the entries of files never closed, and
// writes the BAM. A link to an illegal track or sector ends it with 66 and
// nothing written; so does a read error.
#pragma once

#include <cstdint>

struct Drive1541;

uint32_t dos_validate(Drive1541& drive);
