#include "konvo/output_phase.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "konvo/image_store.h"
#include "konvo/run_files.h"

namespace {

constexpr int kStatusChar = 0x2B;  // '+'
constexpr int kBlockMarker = 0x07;

const char* D64_NAME = "";
const char* Q64_NAME = "";

[[noreturn]] void write_failed(const char* name, int error)
{
    std::printf("\nERROR: unable to write outputfile %s: %s\n\n", name, std::strerror(error));
    fail_run();
}

void put_d64(int kar)
{
    if (std::putc(kar, MY_FILE2) == EOF) write_failed(D64_NAME, errno);
}

void put_q64(int kar)
{
    if (std::putc(kar, MY_FILE3) == EOF) write_failed(Q64_NAME, errno);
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
    D64_NAME = d64_name;
    Q64_NAME = q64_name;
    std::printf("\nWriting %s as D64-File", d64_name);
    std::printf("\nWriting %s as Q64-File\n\n", q64_name);
    std::fflush(stdout);

    put_q64(id1 & 0xFF);
    put_q64(id2 & 0xFF);

    const unsigned char* banks[3] = {D64IMAGE1, D64IMAGE2, D64IMAGE3};
    const uint32_t lengths[3] = {kBankBytes, kBankBytes, kLastBankImageBytes};
    int chk = 0;
    int tel = 0;
    for (int b = 0; b < 3; b++) {
        for (uint32_t i = 0; i < lengths[b]; i++) {
            put_d64(banks[b][i]);
            chk ^= banks[b][i];
            if (++tel == 256) {
                put_q64(kStatusChar);
                put_q64(kBlockMarker);
                put_q64(chk);
                tel = 0;
                chk = 0;
            }
        }
    }
    close_output(MY_FILE2, d64_name);
    close_output(MY_FILE3, q64_name);
}
