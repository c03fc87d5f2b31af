// The transfer tool's screen: the title and the frame of the track map, and
// the cell in which each sector's status character is shown.
#pragma once

// Column and row of the map cell of track t, sector s.
inline int map_column(int track) { return track + 3; }
inline int map_row(int sector) { return sector + 4; }

// Clears the screen and draws the title, the track numbers across the top
// (tens on row 2, units on row 3) and the sector numbers down the left side.
void setupscreen();
