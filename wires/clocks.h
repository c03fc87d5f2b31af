// SPDX-License-Identifier: GPL-3.0-or-later
// The C64's clock, which the C64 and the drive beside it both count in: the
// PAL machine's 17.734475 MHz crystal divided by 18, the NTSC machine's
// 14.31818 MHz divided by 14.
#pragma once

#include <cstdint>

constexpr uint64_t kC64PalHz = 985248;
constexpr uint64_t kC64NtscHz = 1022727;
