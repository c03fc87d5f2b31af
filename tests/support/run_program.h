// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one of the kit's programs as a child process and captures what it
// prints, for tests that check a program's own output byte for byte.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;          // exit status, or 128 + signal number
    std::string out;          // everything written to standard output
    std::string err;          // everything written to standard error
};

// Path of a program built by this tree (from KIT_BIN_DIR, set by CTest).
std::string kit_program(const std::string& name);

// Runs `argv` (argv[0] is the program path) in `cwd` with `input` on its
// standard input (a pipe; closed after the input, so reads then see the end).
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& cwd = ".",
                          const std::string& input = "");

// A fresh empty directory under the system's temporary directory; removed
// with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whole-file helpers; read_file gives "" for a missing file.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
