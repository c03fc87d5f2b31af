// SPDX-License-Identifier: GPL-3.0-or-later
#include "konvo/decoder.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kFillKind = 0x40;
constexpr int kRunLengthKind = 0x80;
constexpr int kTrackBits = 0x3F;

// The set's stream as the decoder reads it: the window, refilled before
// each record, so a whole record is always there when the set has it.
struct Reader {
    SetStream& stream;
    const unsigned char* bytes;
    size_t& size;
    size_t& at;

    explicit Reader(SetStream& s) : stream(s), bytes(s.window), size(s.size), at(s.at) {}
    size_t left() const { return size - at; }
};

// How many of `count` more bytes, after `coded`, still fall inside a sector.
uint32_t kept(uint32_t coded, uint32_t count)
{
    return count < kSectorBytes - coded ? count : kSectorBytes - coded;
}

// The sector a record decodes into, and how many bytes its record coded:
// kept up to the sector's end, counted past it.
struct SectorWriter {
    unsigned char* sector;
    uint32_t coded;
};

// Each returns false when the stream ends inside the body.

bool decode_literal(Reader& in, SectorWriter& out)
{
    if (in.left() >= kSectorBytes) {  // as good as every time: one copy of a known length
        std::memcpy(out.sector, in.bytes + in.at, kSectorBytes);
        out.coded = kSectorBytes;
        in.at += kSectorBytes;
        return true;
    }
    out.coded = uint32_t(in.left());  // what the set holds of it
    std::memcpy(out.sector, in.bytes + in.at, out.coded);
    in.at = in.size;
    return false;
}

bool decode_fill(Reader& in, SectorWriter& out)
{
    if (in.left() < 1) return false;
    std::memset(out.sector, in.bytes[in.at++], kSectorBytes);
    out.coded = kSectorBytes;
    return true;
}

// Copies and fills of the short spans of a run-length record go sixteen
// bytes at a time: a copy of a length the compiler cannot bound by a small
// constant becomes a string instruction whose start-up costs more than the
// span. They may run up to fifteen bytes past their end, so they go into a
// scratch sector with that much room after it, read from the window with
// its slack, and the sector gets the bytes the record coded at the end.
constexpr uint32_t kChunk = 16;

void copy_chunks(unsigned char* to, const unsigned char* from, uint32_t count)
{
    for (uint32_t i = 0; i < count; i += kChunk) std::memcpy(to + i, from + i, kChunk);
}

void fill_chunks(unsigned char* to, unsigned char value, uint32_t count)
{
    unsigned char chunk[kChunk];
    std::memset(chunk, value, kChunk);
    for (uint32_t i = 0; i < count; i += kChunk) std::memcpy(to + i, chunk, kChunk);
}

// Plain bytes come in spans up to the next escape byte and are copied
// whole; a run is one fill. The stream and the sector are walked with
// locals: stores into the sector may alias any field, which would have to
// be read again after each one.
bool decode_run_length(Reader& in, SectorWriter& out)
{
    const unsigned char* p = in.bytes + in.at;
    const unsigned char* const end = in.bytes + in.size;
    if (end - p < 2) {
        in.at = in.size;
        return false;
    }
    const uint32_t count = p[0];
    const unsigned char escape = p[1];
    p += 2;
    unsigned char sector[kSectorBytes + kChunk];
    uint32_t coded = 0;
    uint32_t consumed = 0;
    bool whole = true;
    while (consumed < count) {
        const size_t want = count - consumed;
        const size_t span = want < size_t(end - p) ? want : size_t(end - p);
        const unsigned char* found = static_cast<const unsigned char*>(std::memchr(p, escape, span));
        const uint32_t plain = uint32_t(found ? found - p : span);
        if (coded < kSectorBytes) copy_chunks(sector + coded, p, kept(coded, plain));
        coded += plain;
        consumed += plain;
        p += plain;
        if (!found) {
            whole = plain == want;
            break;
        }
        if (end - p < 3) {
            p = end;
            whole = false;
            break;
        }
        const uint32_t repeat = p[1];
        if (coded < kSectorBytes) fill_chunks(sector + coded, p[2], kept(coded, repeat));
        coded += repeat;
        consumed += 3;
        p += 3;
    }
    if (coded >= kSectorBytes)
        std::memcpy(out.sector, sector, kSectorBytes);
    else
        std::memcpy(out.sector, sector, coded);
    in.at = size_t(p - in.bytes);
    out.coded = coded;
    return whole;
}

bool decode_body(int tr, Reader& in, SectorWriter& out)
{
    if (tr < kFillKind) return decode_literal(in, out);
    if (tr < kRunLengthKind) return decode_fill(in, out);
    return decode_run_length(in, out);
}

SectorState state_of(bool whole, uint32_t coded)
{
    if (!whole) return SectorState::cut_off;
    if (coded < kSectorBytes) return SectorState::stops_short;
    if (coded > kSectorBytes) return SectorState::runs_over;
    return SectorState::clean;
}

// Decodes one record; false when the stream ended inside it.
bool decode_record(Reader& in, ImageStore& store, DecodeReport& report)
{
    refill(in.stream);
    if (in.left() < 2) {
        in.at = in.size;
        return false;
    }
    const int tr = in.bytes[in.at];
    const int sc = in.bytes[in.at + 1];
    in.at += 2;
    report.records++;
    const int track = tr & kTrackBits;
    uint32_t d64_offset = 0;
    if (!calc_offset(track, sc, d64_offset)) {
        // No sector to put it in: its body is read past, into a scratch sector.
        if (report.stray_records++ == 0) {
            report.first_stray = report.records;
            report.stray_track = track;
            report.stray_sector = sc;
        }
        unsigned char scratch[kSectorBytes];
        SectorWriter out{scratch, 0};
        return decode_body(tr, in, out);
    }
    const int index = int(d64_offset / kSectorBytes);
    const SectorState before = store.state[index];
    SectorWriter out{sector_for_record(store, track, d64_offset), 0};
    const bool whole = decode_body(tr, in, out);
    // The part of a sector that no record gave holds 0x47.
    if (out.coded < kSectorBytes && before == SectorState::unnamed)
        std::memset(out.sector + out.coded, kUnwrittenByte, kSectorBytes - out.coded);
    store.state[index] = state_of(whole, out.coded);
    store.coded[index] = out.coded;
    sector_decoded(store, track, d64_offset);
    return whole;
}

}  // namespace

void decode_records(SetStream& stream, ImageStore& store, DecodeReport& report)
{
    Reader in(stream);
    report = DecodeReport{};
    while (report.records < kRecordsPerSet) {
        const int number = report.records + 1;
        if (!decode_record(in, store, report)) {
            report.ended_in = number;
            break;
        }
    }
    close_store(store);
}
