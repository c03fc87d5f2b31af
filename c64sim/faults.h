// SPDX-License-Identifier: GPL-3.0-or-later
// Faults the simulated C64 can put on the cable, at moments drawn from a
// seeded generator so that a run can be repeated exactly.
//
//   line         a wrong echo, or a second nibble without the toggle change
//   checksum     a record sent with a wrong check byte
//   reject       a nonzero reply to a block from the PC
//   repeat       a record sent twice in a row
//   status-bits  the unused status bits 0-2 change
//   write-error=T[:N]  writing track T fails N times (1 by default); the
//                      PC's Retry tries again, Ignore skips the track
//   no-final     the end of a sweep is answered with the plain echo, so
//                synchronisation never succeeds
//   silent       the C64 never answers
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct WriteErrorFault {
    int track;
    int failures;  // attempts that fail before one succeeds
};

struct FaultConfig {
    bool line = false;
    bool checksum = false;
    bool reject = false;
    bool repeat = false;
    bool status_bits = false;
    bool no_final = false;
    bool silent = false;
    std::vector<WriteErrorFault> write_errors;
    // One block attempt in this many gets a fault of the enabled block kinds
    // (line, status-bits, checksum, reject).
    unsigned block_fault_odds = 20;
};

// Parses a comma-separated list; false with `error` set on a bad entry.
bool parse_faults(const std::string& list, FaultConfig& config, std::string& error);

// What goes wrong in one attempt at one block.
enum class BlockFaultKind { none, line, status_bits, checksum, reject };

struct BlockFault {
    BlockFaultKind kind = BlockFaultKind::none;
    int byte = 0;    // which byte of the block (the check byte is index `length`)
    int nibble = 0;  // 0: first nibble, 1: second
};

struct FaultDice {
    FaultConfig config;
    std::mt19937 rng;
    bool last_attempt_faulted = false;
};

void fault_dice_init(FaultDice& dice, const FaultConfig& config, uint32_t seed);
// Draws the fault of the next attempt at a block of `length` bytes that the
// C64 sends (`sending`) or receives. An attempt after a faulted one is clean,
// so every block gets through.
BlockFault fault_for_block(FaultDice* dice, bool sending, int length);
// True when the record about to be sent should be sent twice in a row.
bool fault_repeat_record(FaultDice* dice);
// True when this status write should also change bits 0-2.
bool fault_flip_status_bits(FaultDice* dice);
// Failures still due for writing `track`; takes one off.
bool fault_track_write_fails(FaultDice* dice, int track);
