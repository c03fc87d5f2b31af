#include "drive/timing.h"

#include <cstdlib>

namespace {

uint32_t head_travel_us(int from, int to)
{
    return uint32_t(std::abs(to - from)) * kDriveTiming.track_step_us;
}

}  // namespace

uint32_t block_access_us(int from, int to)
{
    return head_travel_us(from, to) + kDriveTiming.revolution_us / 2;
}

uint32_t failed_read_us(int from, int to, int attempts)
{
    if (attempts < 1) attempts = 1;
    return head_travel_us(from, to) + uint32_t(attempts) * kDriveTiming.revolution_us;
}
