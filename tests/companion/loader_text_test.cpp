// SPDX-License-Identifier: GPL-3.0-or-later
// The type-in loader as shipped (companion/vorlink64-loader.bas): its DATA
// lines hold exactly the assembled receiver's bytes, each line's check
// number is right, and the loader POKEs and starts where the receiver was
// assembled to run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

constexpr int kBytesPerLine = 8;

std::string source_file(const std::string& name) { return std::string(KIT_SOURCE_DIR) + "/" + name; }

struct DataLine {
    int number = 0;
    std::vector<long> values;
};

// The DATA lines of a BASIC text, in order.
std::vector<DataLine> data_lines(const std::string& text)
{
    std::vector<DataLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t data = line.find(" DATA ");
        if (data == std::string::npos) continue;
        DataLine d;
        d.number = std::stoi(line.substr(0, data));
        std::istringstream values(line.substr(data + 6));
        for (std::string v; std::getline(values, v, ',');) d.values.push_back(std::stol(v));
        lines.push_back(d);
    }
    return lines;
}

TEST(LoaderText, DataAndChecksAreTheReceiver)
{
    const std::string text = read_file(source_file("companion/vorlink64-loader.bas"));
    const std::string receiver = read_file(kit_program("vorlink64-receiver.bin"));
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(receiver.empty());
    EXPECT_NE(text.find("10 A=49152:L=100"), std::string::npos);
    EXPECT_NE(text.find("THEN SYS 49152"), std::string::npos);

    const std::vector<DataLine> lines = data_lines(text);
    ASSERT_GE(lines.size(), 2u);
    std::vector<long> bytes;
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        const DataLine& d = lines[i];
        EXPECT_EQ(d.number, 100 + 10 * int(i));  // the loader counts lines from 100 in tens
        ASSERT_EQ(d.values.size(), size_t(kBytesPerLine + 1)) << "line " << d.number;
        long check = 0;
        for (int k = 0; k < kBytesPerLine; k++) {
            EXPECT_GE(d.values[k], 0);
            EXPECT_LE(d.values[k], 255);
            check += (k + 1) * d.values[k];
            bytes.push_back(d.values[k]);
        }
        EXPECT_EQ(d.values[kBytesPerLine], check) << "line " << d.number;
    }
    EXPECT_EQ(lines.back().values, std::vector<long>{-1});

    ASSERT_GE(bytes.size(), receiver.size());
    for (size_t i = 0; i < bytes.size(); i++)
        EXPECT_EQ(bytes[i], i < receiver.size() ? long(uint8_t(receiver[i])) : 0L) << "byte " << i;
}

}  // namespace
