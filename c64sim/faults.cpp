// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64sim/faults.h"

#include <climits>
#include <cstdlib>

namespace {

constexpr unsigned kRepeatOdds = 12;
constexpr unsigned kStatusBitsOdds = 8;

bool one_in(std::mt19937& rng, unsigned n) { return rng() % n == 0; }

bool parse_write_error(const std::string& value, FaultConfig& config)
{
    char* end = nullptr;
    long track = std::strtol(value.c_str(), &end, 10);
    long failures = 1;
    if (end == value.c_str() || track < 1 || track > 35) return false;
    if (*end == ':') {
        const char* count = end + 1;
        failures = std::strtol(count, &end, 10);
        if (end == count || failures < 1 || failures > INT_MAX) return false;
    }
    if (*end) return false;
    config.write_errors.push_back({int(track), int(failures)});
    return true;
}

bool parse_one(const std::string& item, FaultConfig& config)
{
    if (item == "line") config.line = true;
    else if (item == "checksum") config.checksum = true;
    else if (item == "reject") config.reject = true;
    else if (item == "repeat") config.repeat = true;
    else if (item == "status-bits") config.status_bits = true;
    else if (item == "no-final") config.no_final = true;
    else if (item == "silent") config.silent = true;
    else if (item.rfind("write-error=", 0) == 0) return parse_write_error(item.substr(12), config);
    else return false;
    return true;
}

}  // namespace

bool parse_faults(const std::string& list, FaultConfig& config, std::string& error)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty() && !parse_one(item, config)) {
            error = "unknown fault '" + item +
                    "' (known: line, checksum, reject, repeat, status-bits, write-error=T[:N], no-final, silent)";
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

void fault_dice_init(FaultDice& dice, const FaultConfig& config, uint32_t seed)
{
    dice.config = config;
    dice.rng.seed(seed);
    dice.last_attempt_faulted = false;
}

BlockFault fault_for_block(FaultDice* dice, bool sending, int length)
{
    BlockFault fault;
    if (!dice) return fault;
    if (dice->last_attempt_faulted) {
        dice->last_attempt_faulted = false;
        return fault;
    }
    BlockFaultKind kinds[4];
    int n = 0;
    if (dice->config.line) kinds[n++] = BlockFaultKind::line;
    if (dice->config.status_bits) kinds[n++] = BlockFaultKind::status_bits;
    if (dice->config.checksum && sending && length > 1) kinds[n++] = BlockFaultKind::checksum;
    if (dice->config.reject && !sending) kinds[n++] = BlockFaultKind::reject;
    if (n == 0 || !one_in(dice->rng, dice->config.block_fault_odds)) return fault;
    fault.kind = kinds[dice->rng() % unsigned(n)];
    fault.byte = int(dice->rng() % unsigned(length + 1));
    // The C64 cannot spoil the first nibble it sends: the PC takes it as it stands.
    fault.nibble = sending ? 1 : int(dice->rng() % 2);
    dice->last_attempt_faulted = true;
    return fault;
}

bool fault_repeat_record(FaultDice* dice)
{
    return dice && dice->config.repeat && one_in(dice->rng, kRepeatOdds);
}

bool fault_flip_status_bits(FaultDice* dice)
{
    return dice && dice->config.status_bits && one_in(dice->rng, kStatusBitsOdds);
}

bool fault_track_write_fails(FaultDice* dice, int track)
{
    if (!dice) return false;
    for (WriteErrorFault& w : dice->config.write_errors) {
        if (w.track == track && w.failures > 0) {
            w.failures--;
            return true;
        }
    }
    return false;
}
