// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/disk_id.h"

#include <cstring>

namespace {

bool refused(uint8_t byte)
{
    return byte != 0 && std::strchr(kUnformattableIdBytes, byte) != nullptr;
}

}  // namespace

bool disk_id_formattable(uint8_t id1, uint8_t id2)
{
    return !refused(id1) && !refused(id2);
}
