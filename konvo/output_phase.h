// SPDX-License-Identifier: GPL-3.0-or-later
// The image pair's messages and its Q64 file: the disk ID and, per sector,
// its status ('+' when its record gave exactly its 256 bytes, 'X' when the
// set held no clean record for it), 7 and the exclusive-or of its 256
// bytes. The D64 image itself is written by the image store as it is
// decoded.
#pragma once

#include "konvo/image_store.h"

// Both messages, printed before anything is written.
void announce_image_pair(const char* d64_name, const char* q64_name);

// Writes the Q64 file to MY_FILE3 and closes both outputs. A failed write
// ends the run with a message naming the file.
void finish_image_pair(int id1, int id2, const ImageStore& store, const char* d64_name, const char* q64_name);
