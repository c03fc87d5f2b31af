// Writes the assembled image: the D64 file from the store and the Q64
// companion with the disk ID and, per sector, its status ('+' when its
// record gave exactly its 256 bytes, 'X' when the set held no clean record
// for it), 7 and the exclusive-or of its 256 bytes. Both messages are
// printed before anything is written.
#pragma once

#include "konvo/image_store.h"

// MY_FILE2 (D64) and MY_FILE3 (Q64) are open and empty. A failed write
// ends the run with a message naming the file; on success both are closed.
void write_image_pair(int id1, int id2, const ImageStore& store, const char* d64_name, const char* q64_name);
