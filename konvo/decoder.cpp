#include "konvo/decoder.h"

#include <cstdint>
#include <cstdio>

#include "konvo/image_store.h"
#include "konvo/run_files.h"

namespace {

constexpr int kFillKind = 0x40;
constexpr int kRunLengthKind = 0x80;
constexpr int kTrackBits = 0x3F;

// Next byte of the current record. A record cut short by the end of the
// stream ends the run at once, so no end-of-file value is taken for data.
// (The program has one thread: the stream needs no lock for each byte.)
[[noreturn]] void record_cut_short()
{
    std::printf("\nERROR: Unexpected End Of File\n\n");
    fail_run();
}

int record_byte()
{
    int c = getc_unlocked(MY_FILE);
    if (c == EOF) record_cut_short();
    return c;
}

void decode_literal(uint32_t d64_offset)
{
    unsigned char data[256];
    if (std::fread(data, 1, sizeof data, MY_FILE) != sizeof data) record_cut_short();
    write_bytes(data, sizeof data, d64_offset);
}

void decode_fill(uint32_t d64_offset)
{
    fill_bytes(char(record_byte()), 256, d64_offset);
}

void decode_run_length(uint32_t d64_offset)
{
    int count = record_byte();
    int escape = record_byte();
    int consumed = 0;
    while (consumed < count) {
        int kar = record_byte();
        if (kar == escape) {
            int repeat = record_byte();
            kar = record_byte();
            fill_bytes(char(kar), uint32_t(repeat), d64_offset);
            d64_offset += uint32_t(repeat);
            consumed += 3;
        } else {
            write_byte(char(kar), d64_offset++);
            consumed += 1;
        }
    }
}

// The offset is computed, and checked, before any of the body is read.
void decode_record()
{
    int tr = record_byte();
    int sc = record_byte();
    const int track = tr & kTrackBits;
    uint32_t d64_offset = 0;
    if (!calc_offset(track, sc, d64_offset)) {
        std::printf("\nERROR: Offset Error %ld,%d,%d", long(int32_t(d64_offset)), track, sc);
        fail_run();
    }
    if (tr < kFillKind)
        decode_literal(d64_offset);
    else if (tr < kRunLengthKind)
        decode_fill(d64_offset);
    else
        decode_run_length(d64_offset);
}

}  // namespace

void decode_records()
{
    for (int i = 0; i < kRecordsPerSet; i++) decode_record();
}
