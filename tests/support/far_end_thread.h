// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated C64 (the emulated 1541, companion program and wire logic) on a thread,
// wired to the test cable, for tests that run the PC side in-process.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "c64sim/faults.h"
#include "c64sim/sim_log.h"
#include "cable/cable.h"
#include "drive/drive1541.h"

class FarEndThread {
public:
    // Starts the far end with `disk` in the drive (174848 bytes) and the
    // faults of `fault_list` drawn from `seed`; its log goes to `log_path`
    // when one is given, with the drive's own lines unless `drive_lines` is
    // false (a log that must stay short).
    explicit FarEndThread(const std::vector<uint8_t>& disk, const std::string& fault_list = "",
                          uint32_t seed = 1, const std::string& log_path = "", int sector_delay_ms = 0,
                          bool drive_lines = true);
    ~FarEndThread();  // stops and joins the far end

    FarEndThread(const FarEndThread&) = delete;
    FarEndThread& operator=(const FarEndThread&) = delete;

    CableRegisters* registers() { return &registers_; }
    // The disk as the drive now holds it (after a restore, say). Read it only
    // once the PC side has finished its exchange.
    const std::vector<uint8_t>& disk() const { return drive_.disk.data; }
    const Drive1541& drive() const { return drive_; }

private:
    CableRegisters registers_;
    Drive1541 drive_;
    FaultDice dice_;
    SimLog log_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Every line of a log file.
std::vector<std::string> read_log_lines(const std::string& path);
