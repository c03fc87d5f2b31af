// SPDX-License-Identifier: GPL-3.0-or-later
// How far a backup or a restore has come, on the status line while the map
// fills: the track in hand, the time since the first track began and, once
// a track is through, an estimate of the time left. The estimate is taken
// from the pace since the first track ended, so that a slow start (the
// restore's format of the disk, a drive spinning up) does not weigh on it.
#pragma once

struct TransferProgress {
    long long start_ms = -1;       // when the first track began; -1: not yet
    long long pace_from_ms = -1;   // when the first track ended; -1: not yet
    int pace_from_sectors = 0;     // sectors through by then
    int sectors = 0;               // sectors through so far
    int track = 0;                 // the track in hand
    long long shown_second = -1;   // the elapsed second the line shows
};

// "Track 12/35 0:42, about 1:20 left" (no estimate without a pace yet).
void progress_text(char* out, int size, int track, long long elapsed_ms, long long left_ms);

// A new track begins (the first call starts the clock).
void progress_track(TransferProgress& p, int track);
// One sector has gone through.
void progress_sector(TransferProgress& p);
// The track in hand is through.
void progress_track_done(TransferProgress& p);
// The time left at `now_ms` by the pace so far, or -1 when there is none.
long long progress_left_ms(const TransferProgress& p, long long now_ms);
