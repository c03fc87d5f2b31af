// SPDX-License-Identifier: GPL-3.0-or-later
// run6502: runs a raw 6502 binary in a flat 64 KiB memory until it traps
// itself in a jump or branch to its own address, for test programs that
// signal their result by where they stop.
//
//   run6502 FILE [--load ADDR] [--start ADDR] [--max-cycles N]
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit_version.h"
#include "m6502/m6502.h"
#include "m6502/opcodes.h"
#include "platform/file_checks.h"

namespace {

constexpr size_t kMemorySize = 0x10000;
// Twice what the public 6502 functional test takes (about 96 million), so
// that a program that never traps itself still ends, in about a second.
constexpr uint64_t kDefaultMaxCycles = 200000000;

struct Options {
    std::string file;
    uint16_t load = 0;
    uint16_t start = 0;
    bool start_given = false;
    uint64_t max_cycles = kDefaultMaxCycles;
};

void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: run6502 FILE [--load ADDR] [--start ADDR] [--max-cycles N]\n"
                 "Loads a raw binary at ADDR (default 0) into a 64 KiB memory, starts it at\n"
                 "--start (default the load address) and runs it until it jumps or branches\n"
                 "to its own address. Addresses are $hex, 0xhex or decimal.\n"
                 "Prints \"trap at $XXXX after N cycles\" and exits 0; exits 1 when N cycles\n"
                 "pass without a trap or an undocumented opcode is met.\n"
                 "--max-cycles N: %llu by default, twice what the public 6502 functional\n"
                 "test takes.\n",
                 (unsigned long long)kDefaultMaxCycles);
}

bool parse_address(const char* text, uint16_t& address)
{
    int base = 10;
    if (text[0] == '$') {
        text++;
        base = 16;
    } else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        base = 16;
    }
    if (*text == '\0' || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text, &end, base);
    if (errno || *end != '\0' || value > 0xFFFF) return false;
    address = uint16_t(value);
    return true;
}

bool parse_count(const char* text, uint64_t& count)
{
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno || *end != '\0' || value == 0) return false;
    count = value;
    return true;
}

// Returns 0 to run, -1 when --help or --version has been answered, else the
// exit status of a bad command line.
int parse_options(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return -1;
        }
        if (arg == "--version") {
            std::printf("run6502 %s\n", KIT_VERSION);
            return -1;
        }
        if (arg.compare(0, 2, "--") != 0) {
            if (!o.file.empty()) {
                std::fprintf(stderr, "run6502: one program file only (%s)\n", arg.c_str());
                return 2;
            }
            o.file = arg;
            continue;
        }
        if (arg != "--load" && arg != "--start" && arg != "--max-cycles") {
            std::fprintf(stderr, "run6502: unknown option %s\n", arg.c_str());
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "run6502: %s needs a value\n", arg.c_str());
            return 2;
        }
        const char* value = argv[++i];
        bool ok = false;
        if (arg == "--load") ok = parse_address(value, o.load);
        else if (arg == "--start") ok = o.start_given = parse_address(value, o.start);
        else if (arg == "--max-cycles") ok = parse_count(value, o.max_cycles);
        if (!ok) {
            std::fprintf(stderr, "run6502: bad option %s %s\n", arg.c_str(), value);
            return 2;
        }
    }
    if (o.file.empty()) {
        usage(stderr);
        return 2;
    }
    return 0;
}

// Loads the file at `load`; a program that would run past $FFFF is refused
// rather than wrapped into page 0, and an empty file rather than run as the
// zero bytes of an empty memory.
bool load_program(const Options& o, std::vector<uint8_t>& memory)
{
    FILE* file = open_regular_file(o.file.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "run6502: cannot open %s: %s\n", o.file.c_str(),
                     errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return false;
    }
    size_t room = kMemorySize - o.load;
    size_t got = std::fread(memory.data() + o.load, 1, room, file);
    bool read_error = std::ferror(file);
    bool too_long = !read_error && got == room && std::fgetc(file) != EOF;
    std::fclose(file);
    if (read_error) {
        std::fprintf(stderr, "run6502: cannot read %s\n", o.file.c_str());
        return false;
    }
    if (too_long) {
        std::fprintf(stderr, "run6502: %s does not fit in memory from $%04X\n", o.file.c_str(), o.load);
        return false;
    }
    if (got == 0) {
        std::fprintf(stderr, "run6502: %s is empty\n", o.file.c_str());
        return false;
    }
    return true;
}

// A jump or branch that leaves PC where it was: the program has stopped.
bool is_trap(const M6502& cpu, uint16_t before, uint8_t opcode)
{
    const M6502Opcode& op = kM6502Opcodes[opcode];
    return cpu.pc == before && (op.operation == kJmp || op.mode == kRelative);
}

int run(const Options& o, std::vector<uint8_t>& memory)
{
    M6502 cpu;
    m6502_use_flat_memory(cpu, memory.data());
    cpu.pc = o.start_given ? o.start : o.load;
    for (;;) {
        if (cpu.cycles >= o.max_cycles) {
            std::fprintf(stderr, "run6502: no trap after %" PRIu64 " cycles (PC at $%04X)\n", cpu.cycles,
                         cpu.pc);
            return 1;
        }
        uint16_t before = cpu.pc;
        uint8_t opcode = memory[before];
        if (m6502_step(cpu) == 0) {
            std::fprintf(stderr, "run6502: %s after %" PRIu64 " cycles\n", m6502_halt_message(cpu), cpu.cycles);
            return 1;
        }
        if (is_trap(cpu, before, opcode)) {
            std::printf("trap at $%04X after %" PRIu64 " cycles\n", cpu.pc, cpu.cycles);
            return 0;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    int status = parse_options(argc, argv, o);
    if (status == -1) return 0;
    if (status != 0) return status;
    std::vector<uint8_t> memory(kMemorySize, 0);
    if (!load_program(o, memory)) return 1;
    return run(o, memory);
}
