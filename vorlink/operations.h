// SPDX-License-Identifier: GPL-3.0-or-later
// The operations of the transfer tool's menu. Those that use the cable take
// their own copy of the connection: its destructor leaves all lines high.
#pragma once

#include "image/c64diskfile.h"
#include "link/joyconnection.h"

// Asks for the PC file name at (5, 10) and opens the pair `cf` in its mode,
// asking again until a pair is open (0) or the user enters an empty name (1).
int setupfile(c64diskfile& cf);
// The same for a read pair whose image may hold at most `most_tracks`
// tracks: a longer image is named with its track count and the prompt asks
// again.
int setupfile(c64diskfile& cf, int most_tracks);
// The restore's prompt: as above for 35 tracks, and a pair whose disk ID the
// drive cannot format (image/disk_id.h) is refused with a message too.
int setupfile_for_restore(c64diskfile& cf);

// Backs up the disk in the C64's drive into an image pair. Returns
// (vorlink/operation_result.h) 0 when complete, 1 when no file was chosen,
// 255 when stopped.
int getdisk(Joyconnection joy);

// Restores an image pair onto the disk in the C64's drive. Returns
// (vorlink/operation_result.h) 0 when all
// tracks went through, 1 when no file was chosen or the user quit after a
// write error, -1 on q at the disk prompt, 255 when stopped between tracks.
int putdisk(Joyconnection joy);

// The directory of the disk in the C64's drive / of a D64 image on the PC.
void showc64dir(Joyconnection joy);
void showc64filedir();

// Lists the directory held in a buffer of track 18's sector records (slot n
// holding sector n; `filled` slots of them valid), then waits for a key.
void printdir(unsigned char* dbuffer, int filled);

// Writes n C64 text bytes at the cursor: 0xA0 as a space, bytes below 0x20
// with bit 7 set, every other byte as it is.
void c64puts(const unsigned char* s, short n);

// Sends the read-retries command and flips the count shown in the menu
// between 1 and 5.
void toggleretries(int& r, Joyconnection j);
