// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/far_end_thread.h"

#include <cstdio>
#include <fstream>

#include "c64sim/companion.h"
#include "tests/support/test_cable.h"

FarEndThread::FarEndThread(const std::vector<uint8_t>& disk, const std::string& fault_list, uint32_t seed,
                           const std::string& log_path, int sector_delay_ms, bool drive_lines)
{
    cable_init(&registers_, "native");
    FaultConfig config;
    std::string error;
    if (!drive_insert_image(drive_, disk, false, error)) std::fprintf(stderr, "far end: %s\n", error.c_str());
    if (!parse_faults(fault_list, config, error)) std::fprintf(stderr, "far end: %s\n", error.c_str());
    fault_dice_init(dice_, config, seed);
    if (!log_path.empty()) sim_log_open(log_, log_path, error);
    test_cable_wire(&registers_);
    thread_ = std::thread([this, sector_delay_ms, drive_lines] {
        CompanionOptions options;
        options.sector_delay_ms = sector_delay_ms;
        options.drive_lines = drive_lines;
        options.dice = &dice_;
        options.log = log_.file ? &log_ : nullptr;
        companion_run(&registers_, &drive_, options, stop_);
        sim_log_line(options.log, "end data=%02x", unsigned(registers_.data.load() & 0xFF));
    });
}

FarEndThread::~FarEndThread()
{
    stop_.store(true);
    thread_.join();
    sim_log_close(log_);
    test_cable_wire(nullptr);
}

std::vector<std::string> read_log_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
}
