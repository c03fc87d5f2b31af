#include "konvo/output_phase.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "konvo/image_store.h"
#include "konvo/run_files.h"

namespace {

constexpr unsigned char kStatusChar = 0x2B;  // '+'
constexpr unsigned char kBlockMarker = 0x07;
constexpr uint32_t kSectorBytes = 256;

[[noreturn]] void write_failed(const char* name, int error)
{
    std::printf("\nERROR: unable to write outputfile %s: %s\n\n", name, std::strerror(error));
    fail_run();
}

void put_bytes(const unsigned char* bytes, size_t count, FILE* stream, const char* name)
{
    if (std::fwrite(bytes, 1, count, stream) != count) write_failed(name, errno);
}

// Closes an output stream; a failure to flush its last bytes is a failed write.
void close_output(FILE*& stream, const char* name)
{
    int result = std::fclose(stream);
    int error = errno;
    stream = nullptr;
    if (result != 0) write_failed(name, error);
}

}  // namespace

void write_image_pair(int id1, int id2, const char* d64_name, const char* q64_name)
{
    std::printf("\nWriting %s as D64-File", d64_name);
    std::printf("\nWriting %s as Q64-File\n\n", q64_name);
    std::fflush(stdout);

    const unsigned char id[2] = {static_cast<unsigned char>(id1 & 0xFF), static_cast<unsigned char>(id2 & 0xFF)};
    put_bytes(id, 2, MY_FILE3, q64_name);

    // Sector by sector (bank boundaries fall on sector boundaries): the
    // sector's 256 bytes to the D64 file, then '+', 7 and the exclusive-or
    // of those bytes to the Q64 file.
    const unsigned char* banks[3] = {D64IMAGE1, D64IMAGE2, D64IMAGE3};
    const uint32_t lengths[3] = {kBankBytes, kBankBytes, kLastBankImageBytes};
    for (int b = 0; b < 3; b++) {
        for (uint32_t at = 0; at < lengths[b]; at += kSectorBytes) {
            const unsigned char* sector = banks[b] + at;
            put_bytes(sector, kSectorBytes, MY_FILE2, d64_name);
            unsigned char chk = 0;
            for (uint32_t i = 0; i < kSectorBytes; i++) chk ^= sector[i];
            const unsigned char entry[3] = {kStatusChar, kBlockMarker, chk};
            put_bytes(entry, 3, MY_FILE3, q64_name);
        }
    }
    close_output(MY_FILE2, d64_name);
    close_output(MY_FILE3, q64_name);
}
