// Writes the assembled image: the D64 file from the banks and the Q64
// companion with the disk ID and, per sector, '+', 7 and the exclusive-or
// of its 256 bytes. Both messages are printed before anything is written.
#pragma once

// MY_FILE2 (D64) and MY_FILE3 (Q64) are open and empty. A failed write
// ends the run with a message naming the file; on success both are closed.
void write_image_pair(int id1, int id2, const char* d64_name, const char* q64_name);
