// Where the drive tells what it does: one line per block read, block write,
// format, memory write and error. The machine around the drive hands in a
// callback (the simulator writes the lines to its own log); without one the
// lines go nowhere. Each line starts with "drive: ".
#pragma once

struct DriveLog {
    void (*line)(void* context, const char* text) = nullptr;
    void* context = nullptr;
};

void drive_log(const DriveLog& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
