// SPDX-License-Identifier: GPL-3.0-or-later
// Runs konvo in a fresh directory with a fresh TMPDIR of its own, so that a
// test sees every file the run leaves behind, wherever it would be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/zipcode_writer.h"

extern const std::string kTitle;
extern const std::string kUsage;
extern const std::string kCreatingTemp;  // printed once the temporary file exists

// "\nReading <base> as Zipcode-File", printed before the records are decoded.
std::string reading_message(const std::string& base);
// Everything a successful run prints.
std::string success_output(const std::string& base, const std::string& d64, const std::string& q64);

// 174848 bytes of 0x47: the image of a set whose records store nothing.
std::vector<uint8_t> blank_image();
// The Q64 file the converter makes for `image`: ID, then per sector '+'
// (or 'X' for the sector indexes in `damaged`), 7 and its exclusive-or.
std::string expected_q64(const std::vector<uint8_t>& image, uint8_t id1, uint8_t id2,
                         const std::vector<int>& damaged = {});
// `records`, then fill records of 0x47 for the sectors they do not name, in
// sector order, up to 683 records in all. When `records` name 683 different
// sectors, the set is whole and its image is the blank one with their bytes.
ZipcodeStream stream_of(const std::vector<std::string>& records);
// The sector a record names, from its first two bytes.
int named_sector(const std::string& record);

// Passes when `actual` holds exactly `expected`; names the first differing offset.
testing::AssertionResult same_bytes(const std::string& actual, const std::vector<uint8_t>& expected);

class KonvoTest : public testing::Test {
protected:
    // Runs konvo with `args` in work, with TMPDIR set to `tmpdir` (default: temp).
    ProgramResult run(const std::vector<std::string>& args, const std::string& tmpdir = "");
    // Writes `set` as 1!disk .. 4!disk and converts it to out.d64 and out.q64.
    ProgramResult convert(const ZipcodeSet& set);
    ProgramResult convert(const ZipcodeStream& stream);

    // Names in work, sorted.
    std::vector<std::string> work_files() const;
    // The set files alone: what a failed conversion of `disk` leaves.
    static std::vector<std::string> set_files();
    bool temp_empty() const;

    std::string d64() const { return read_file(work.file("out.d64")); }
    std::string q64() const { return read_file(work.file("out.q64")); }

    TempDir work;
    TempDir temp;
};
