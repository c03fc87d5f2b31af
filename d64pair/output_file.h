// SPDX-License-Identifier: GPL-3.0-or-later
// An output of d64pair, written under a temporary name beside its final
// name and renamed into place only when it is complete, never over a file
// that appeared there meanwhile. The temporary file is removed on every
// failure and, through the cleanup registry, when a signal ends the run.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct PendingOutput {
    std::string final_path;
    std::string temp_path;  // empty when no temporary file exists
    FILE* stream = nullptr;
};

// Creates the temporary file for `final_path`. false with errno set.
bool pending_create(PendingOutput& out, const std::string& final_path);

// Writes all of `bytes`, pushes them to the disk and closes the stream.
// false with errno set.
bool pending_write_all(PendingOutput& out, const void* bytes, size_t size);

// Renames the written file to its final name. false with errno set (EEXIST
// when the name was taken meanwhile); the temporary file then remains for
// pending_discard.
bool pending_publish(PendingOutput& out);

// Closes and removes the temporary file, if any.
void pending_discard(PendingOutput& out);
