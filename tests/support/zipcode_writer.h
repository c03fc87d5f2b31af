// SPDX-License-Identifier: GPL-3.0-or-later
// Writes Zipcode sets for the tests: the four files 1!name to 4!name made
// from a 174848-byte image and a disk ID, with a chosen kind for each
// record, any order of records, and any cut of the stream into the four
// files. Hand-made records go in with add_record for the decoder's odd cases.
//
// Byte strings are std::string, as read_file and write_file use them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ZipKind {
    literal,     // track byte 0x00-0x3F, 256 data bytes
    fill,        // track byte 0x40-0x7F, one value for all 256 bytes
    run_length,  // track byte 0x80-0xBF, N, escape, coded items
    automatic,   // fill when all bytes are equal, run-length when it fits, else literal
};

// One record of a stream: which sector of the image, and how it is coded.
struct ZipSector {
    int track;
    int sector;
    ZipKind kind = ZipKind::automatic;
    uint8_t escape = 0x00;  // for run-length records
};

// --- Single records ----------------------------------------------------------

std::string literal_record(int track, int sector, const uint8_t* data);
std::string fill_record(int track, int sector, uint8_t value);
// The run-length coding of 256 bytes with `escape`: runs of four or more
// equal bytes and every byte equal to the escape become (E, R, V) items, the
// rest plain bytes. "" when the coded bytes do not fit a count byte.
std::string run_length_record(int track, int sector, const uint8_t* data, uint8_t escape);

// A run-length record with a hand-made count and item bytes, as they stand.
std::string raw_run_length_record(int track_byte, int sector, int count, uint8_t escape,
                                  const std::string& items);

// --- Streams -----------------------------------------------------------------

struct ZipcodeStream {
    std::string bytes;
    std::vector<size_t> record_starts;  // where each record begins in `bytes`
    bool ok = true;                     // false when a requested kind could not code its sector

    void add_record(const std::string& record);
    // Codes track/sector of `image` as asked.
    void add_sector(const std::vector<uint8_t>& image, const ZipSector& record);
};

// All 683 sectors in ascending sector index order, each coded with `kind`.
std::vector<ZipSector> all_sectors(ZipKind kind = ZipKind::automatic, uint8_t escape = 0x00);

ZipcodeStream zipcode_stream(const std::vector<uint8_t>& image, const std::vector<ZipSector>& records);

// --- Sets --------------------------------------------------------------------

struct ZipcodeSet {
    ZipcodeStream stream;
    uint8_t id1 = 0x31;
    uint8_t id2 = 0x41;
    // The two leading bytes of each file; the reader skips them unread.
    std::string lead[4] = {std::string("\xfe\x03", 2), std::string("\x00\x04", 2),
                           std::string("\x00\x04", 2), std::string("\x00\x04", 2)};
    // Stream offsets where files 2, 3 and 4 begin. Empty: at the record
    // boundaries nearest to a quarter, half and three quarters of the records.
    std::vector<size_t> cuts;
};

// The four files' contents: lead bytes, for 1!name the ID, then each its
// share of the stream.
std::vector<std::string> zipcode_files(const ZipcodeSet& set);

// Writes 1!base to 4!base into `dir`; false on a write error.
bool write_zipcode_set(const std::string& dir, const std::string& base, const ZipcodeSet& set);
