// SPDX-License-Identifier: GPL-3.0-or-later
// Which files a typed name means. Names here are case-sensitive, while
// users of the kit know its images from a system where they are not: so an
// existing pair is found whatever the case of its name and extensions, and
// a typed ".D64" or ".Q64" ending (any case) is taken as part of no name.
#pragma once

#include "image/c64diskfile.h"

enum class PairLookup {
    found,      // cf's paths name the pair meant (present files, or new ones)
    ambiguous,  // several files match apart from case: `matches` names them
};

// The typed name without a ".D64" or ".Q64" ending (any case).
void image_base_name(const char* typed, char* base, int size);

// True when the base name's last part names a folder ("/", "games/", ".",
// "..", "games/.."): its files would be ".D64" and ".Q64" inside it.
bool ends_in_folder(const char* base);

// Sets the paths of `cf` for the base name: each file of the pair that is
// present under exactly that name, or else under the one name that
// matches it apart from case; a file with no match takes the case of its
// partner, or else the base name with ".D64" / ".Q64". With several
// matches and no exact one, `matches` gets their names (comma-separated,
// cut to `size`) and nothing is set.
PairLookup lookup_pair(const char* base, c64diskfile& cf, char* matches, int size);
