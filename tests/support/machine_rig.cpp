// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/machine_rig.h"

#include "tests/support/far_end_thread.h"

std::vector<std::string> MachineRig::log_lines() const { return read_log_lines(dir.file("log")); }

bool MachineRig::log_has(const std::string& text) const
{
    for (const std::string& line : log_lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}
