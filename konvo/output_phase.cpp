// SPDX-License-Identifier: GPL-3.0-or-later
#include "konvo/output_phase.h"

#include <unistd.h>

#include <cerrno>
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

void put_bytes(const unsigned char* bytes, size_t count, int fd, const char* name)
{
    size_t done = 0;
    while (done < count) {
        ssize_t wrote = write(fd, bytes + done, count - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) write_failed(name, wrote < 0 ? errno : ENOSPC);
        done += size_t(wrote);
    }
}

// A failure to close is a failed write: the last bytes may not be there.
void close_or_fail(int& fd, const char* name)
{
    if (!close_output(fd)) write_failed(name, errno);
}

}  // namespace

void announce_image_pair(const char* d64_name, const char* q64_name)
{
    std::printf("\nWriting %s as D64-File", d64_name);
    std::printf("\nWriting %s as Q64-File\n\n", q64_name);
    std::fflush(stdout);
}

void finish_image_pair(int id1, int id2, const ImageStore& store, const char* d64_name, const char* q64_name)
{
    unsigned char q64[kQ64Bytes];
    q64[0] = static_cast<unsigned char>(id1 & 0xFF);
    q64[1] = static_cast<unsigned char>(id2 & 0xFF);
    for (int i = 0; i < kSectorCount; i++) {
        unsigned char* entry = q64 + 2 + 3 * i;
        entry[0] = sector_clean(store, i) ? kStatusOk : kStatusDamaged;
        entry[1] = kBlockMarker;
        entry[2] = store.checksum[i];
    }
    put_bytes(q64, kQ64Bytes, MY_FILE3, q64_name);
    close_or_fail(MY_FILE2, d64_name);
    close_or_fail(MY_FILE3, q64_name);
}
