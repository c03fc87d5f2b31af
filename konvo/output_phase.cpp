#include "konvo/output_phase.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image/sector_status.h"
#include "konvo/run_files.h"

namespace {

constexpr unsigned char kBlockMarker = 0x07;
constexpr size_t kQ64Bytes = 2 + 3 * kSectorCount;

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

typedef uint64_t Lanes __attribute__((vector_size(16)));

Lanes lanes_at(const unsigned char* bytes)
{
    Lanes word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Exclusive-or of a sector's 256 bytes, sixteen at a time in four lanes.
unsigned char sector_checksum(const unsigned char* sector)
{
    Lanes a = {}, b = {}, c = {}, d = {};
    for (uint32_t i = 0; i < kSectorBytes; i += 4 * sizeof a) {
        a ^= lanes_at(sector + i);
        b ^= lanes_at(sector + i + 16);
        c ^= lanes_at(sector + i + 32);
        d ^= lanes_at(sector + i + 48);
    }
    const Lanes all = a ^ b ^ c ^ d;
    uint64_t folded = all[0] ^ all[1];
    folded ^= folded >> 32;
    folded ^= folded >> 16;
    folded ^= folded >> 8;
    return static_cast<unsigned char>(folded);
}

}  // namespace

void write_image_pair(int id1, int id2, const ImageStore& store, const char* d64_name, const char* q64_name)
{
    std::printf("\nWriting %s as D64-File", d64_name);
    std::printf("\nWriting %s as Q64-File\n\n", q64_name);
    std::fflush(stdout);
    unsigned char q64[kQ64Bytes];
    q64[0] = static_cast<unsigned char>(id1 & 0xFF);
    q64[1] = static_cast<unsigned char>(id2 & 0xFF);
    for (int i = 0; i < kSectorCount; i++) {
        unsigned char* entry = q64 + 2 + 3 * i;
        entry[0] = sector_clean(store, i) ? kStatusOk : kStatusDamaged;
        entry[1] = kBlockMarker;
        entry[2] = sector_checksum(store.bytes + uint32_t(i) * kSectorBytes);
    }
    put_bytes(store.bytes, kImageBytes, MY_FILE2, d64_name);
    put_bytes(q64, kQ64Bytes, MY_FILE3, q64_name);
    close_output(MY_FILE2, d64_name);
    close_output(MY_FILE3, q64_name);
}
