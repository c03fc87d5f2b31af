// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/prg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_checks.h"

namespace {

constexpr uint8_t kSysToken = 0x9E;  // BASIC's token for SYS
constexpr size_t kLineHeader = 4;    // link to the next line, line number

}  // namespace

long prg_sys_address(uint16_t load, const std::vector<uint8_t>& bytes)
{
    (void)load;
    if (bytes.size() < kLineHeader + 2) return -1;
    const uint16_t next_line = uint16_t(bytes[0] | (bytes[1] << 8));
    if (next_line == 0) return -1;  // the end of a BASIC program: no line at all
    size_t i = kLineHeader;
    while (i < bytes.size() && bytes[i] == ' ') i++;
    if (i >= bytes.size() || bytes[i] != kSysToken) return -1;
    i++;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '(')) i++;
    long address = 0;
    int digits = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; i++, digits++) {
        address = address * 10 + (bytes[i] - '0');
        if (address > 0xFFFF) return -1;
    }
    return digits > 0 ? address : -1;
}

bool prg_from_bytes(const std::vector<uint8_t>& file, Prg& prg, std::string& error)
{
    if (file.size() < 3) {
        error = "a program file needs a load address and at least one byte";
        return false;
    }
    prg.load_address = uint16_t(file[0] | (file[1] << 8));
    prg.bytes.assign(file.begin() + 2, file.end());
    if (prg.load_address + prg.bytes.size() > 0x10000) {
        error = "the program runs past the end of memory";
        return false;
    }
    const long sys = prg_sys_address(prg.load_address, prg.bytes);
    prg.start_address = sys >= 0 ? uint16_t(sys) : prg.load_address;
    return true;
}

bool prg_load_file(const std::string& path, Prg& prg, std::string& error)
{
    FILE* f = open_regular_file(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path + ": " + (errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return false;
    }
    std::vector<uint8_t> file;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        file.insert(file.end(), buf, buf + n);
        if (file.size() > 0x10002) break;
    }
    const bool read_error = std::ferror(f);
    std::fclose(f);
    if (read_error) {
        error = "cannot read " + path;
        return false;
    }
    if (!prg_from_bytes(file, prg, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}
