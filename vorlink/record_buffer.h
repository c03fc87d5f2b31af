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
};

inline uint8_t* record_slot(RecordBuffer& b, int n) { return b.records + n * kRecordSize; }

// Stores a received record in the next slot. A record that repeats the one
// stored last replaces it; a repeat with nothing stored yet in this buffer
// (the previous track's last record again) is dropped, and false tells so.
// Records beyond the buffer's room land in its last slot, never beyond.
bool store_record(RecordBuffer& b, const uint8_t* record);
