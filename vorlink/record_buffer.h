// SPDX-License-Identifier: GPL-3.0-or-later
// The 22-record buffer into which the backup and the drive's directory
// receive a track's sector records, in the order they are stored.
#pragma once

#include <cstdint>

#include "image/geometry.h"

struct RecordBuffer {
    uint8_t records[kBackupBufferSize];
    int stored = 0;             // slots filled so far
    bool has_previous = false;  // whether oldtrack/oldsector name a record
    uint8_t oldtrack = 0;       // track and sector of the record stored last
    uint8_t oldsector = 0;
    // The backup's track in hand, and the record it refused last.
    int track = 0;
    int sectors = 0;
    bool ended = false;          // a record beyond the track's last sector ended it
    bool has_refused = false;
    uint8_t refused_track = 0;
    uint8_t refused_sector = 0;
};

inline uint8_t* record_slot(RecordBuffer& b, int n) { return b.records + n * kRecordSize; }

// Stores a received record in the next slot. A record that repeats the one
// stored last replaces it; a repeat with nothing stored yet in this buffer
// (the previous track's last record again) is dropped, and false tells so.
// Records beyond the buffer's room land in its last slot, never beyond.
bool store_record(RecordBuffer& b, const uint8_t* record);

// The backup's own rule: each record goes to the slot of its sector. The
// records that may come next are the one stored last again (it replaces
// it), the next sector of `track` in ascending order, and at a track's
// start the previous track's last record again (dropped). Any other record
// means a record was lost or taken twice on the way: it is refused, so that
// the C64 sends again what it has in hand; the same record again right after
// its refusal is taken, in its own slot (a record of another track or a
// sector beyond the track is dropped), and the slots it leaves empty keep
// their "missing" status.
void start_backup_track(RecordBuffer& b, int track);
bool backup_record_acceptable(RecordBuffer& b, const uint8_t* record);
// Stores an acceptable record; false when it was dropped.
bool store_backup_record(RecordBuffer& b, const uint8_t* record);
// Whether the track's last sector (or one beyond it) has come.
bool backup_track_done(const RecordBuffer& b);
