// SPDX-License-Identifier: GPL-3.0-or-later
// Where the drive tells what it does: one line per block read, block write,
// format, memory write and error. The machine around the drive hands in a
// callback (the simulator writes the lines to its own log); without one the
// lines go nowhere. The lines carry no prefix: the sink says where they came
// from. A block job's line starts with "read track" or "write track".
#pragma once

struct DriveLog {
    void (*line)(void* context, const char* text) = nullptr;
    void* context = nullptr;
};

void drive_log(const DriveLog& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
