// SPDX-License-Identifier: GPL-3.0-or-later
#include "vorlink/record_buffer.h"

#include <cstring>

bool store_record(RecordBuffer& b, const uint8_t* record)
{
    const uint8_t track = record[kRecordTrack];
    const uint8_t sector = record[kRecordSector];
    if (b.has_previous && track == b.oldtrack && sector == b.oldsector) {
        if (b.stored == 0) return false;
        std::memcpy(record_slot(b, b.stored - 1), record, kRecordSize);
        return true;
    }
    const int n = b.stored < kBackupBufferRecords ? b.stored : kBackupBufferRecords - 1;
    std::memcpy(record_slot(b, n), record, kRecordSize);
    if (b.stored < kBackupBufferRecords) b.stored++;
    b.has_previous = true;
    b.oldtrack = track;
    b.oldsector = sector;
    return true;
}

void start_backup_track(RecordBuffer& b, int track)
{
    b.track = track;
    b.sectors = calcsectors(track);
    b.ended = false;
    b.has_refused = false;
}

namespace {

bool same_as_stored_last(const RecordBuffer& b, const uint8_t* record)
{
    return b.has_previous && record[kRecordTrack] == b.oldtrack && record[kRecordSector] == b.oldsector;
}

}  // namespace

bool backup_record_acceptable(RecordBuffer& b, const uint8_t* record)
{
    const uint8_t track = record[kRecordTrack];
    const uint8_t sector = record[kRecordSector];
    if (same_as_stored_last(b, record)) return true;
    if (track == b.track && sector == b.stored) return true;
    if (b.has_refused && track == b.refused_track && sector == b.refused_sector) return true;
    b.has_refused = true;
    b.refused_track = track;
    b.refused_sector = sector;
    return false;
}

bool store_backup_record(RecordBuffer& b, const uint8_t* record)
{
    const uint8_t track = record[kRecordTrack];
    const int sector = record[kRecordSector];
    b.has_refused = false;
    if (same_as_stored_last(b, record)) {
        // The previous track's last record again has no slot here.
        if (b.stored == 0) return false;
        std::memcpy(record_slot(b, b.stored - 1), record, kRecordSize);
        return true;
    }
    if (track != b.track) return false;
    if (sector >= b.sectors) {
        b.ended = true;
        return false;
    }
    std::memcpy(record_slot(b, sector), record, kRecordSize);
    // A copy of an earlier sector takes its own slot and leaves the place
    // in the order as it was.
    if (sector < b.stored) return true;
    b.stored = sector + 1;
    b.has_previous = true;
    b.oldtrack = track;
    b.oldsector = uint8_t(sector);
    return true;
}

bool backup_track_done(const RecordBuffer& b)
{
    return b.ended || b.stored >= b.sectors;
}
