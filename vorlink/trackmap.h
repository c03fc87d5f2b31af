// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer tool's screen: the title and the frame of the track map, and
// the cell in which each sector's status character is shown.
#pragma once

// Column and row of the map cell of track t, sector s.
inline int map_column(int track) { return track + 3; }
inline int map_row(int sector) { return sector + 4; }

// Clears the screen and draws the title, the track numbers across the top
// (tens on row 2, units on row 3) and the sector numbers down the left side.
void setupscreen();

// The synchronisation after a line error shows its counter over the title's
// first four cells and leaves them blank: once the transfer goes on, they
// get the title's letters again. Only where the rest of the title stands,
// so a row that holds a question or a message instead is left alone. The
// cursor and the intensity stay as they were.
void mend_title();
