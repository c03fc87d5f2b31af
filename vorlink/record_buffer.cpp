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
