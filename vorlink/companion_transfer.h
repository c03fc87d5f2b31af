// SPDX-License-Identifier: GPL-3.0-or-later
// Two jobs for a person setting up a real C64: sending vorlink64.prg to the
// receiver that the type-in loader started, and testing the cable's lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the receiver needs to place and start a program: the stream that goes
// over the cable, byte by byte (load address, pages, start address, the
// pages, and the sum of all bytes before it).
struct CompanionStream {
    std::vector<uint8_t> bytes;
    int pages = 0;
    int load = 0;
    int start = 0;
};

// Builds the stream from a .prg file's bytes (load address first). The start
// address is that of a BASIC line "SYS <number>" at the load address, else the
// load address. False with `error` set when the program does not fit between
// $0200 and $A000.
bool companion_stream(const std::vector<uint8_t>& prg, CompanionStream& stream, std::string& error);

// Sends `prg` (read from the file `name`) to the receiver on the port at `port` (a base address): waits
// for the receiver, sends the stream (again from its start after a line
// error), and checks that the program then answers. Shows its progress on
// the console; q while it waits for the C64 ends the program (status 254).
// Returns 0 once the program on the C64 answers, 1 when the file is unusable.
int send_companion(int port, const std::vector<uint8_t>& prg, const std::string& name);

// Checks each of the five lines each way against the C64's echo, over and
// over, until q. Returns 0.
int line_test(int port);

// Reads the line test's 32 answers (the status values the C64 showed for
// the PC's lines 0..31) into one verdict per line, for the screen.
std::vector<std::string> line_verdicts(const uint8_t answers[32]);
