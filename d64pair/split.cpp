// SPDX-License-Identifier: GPL-3.0-or-later
// d64pair split: an image of any of the usual lengths into a backup pair.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "d64pair/error_codes.h"
#include "image/sector_status.h"
#include "d64pair/input_file.h"
#include "d64pair/output_file.h"
#include "d64pair/pair_commands.h"
#include "d64pair/report.h"
#include "image/d64_variants.h"
#include "image/geometry.h"
#include "platform/cleanup_files.h"
#include "platform/file_checks.h"
#include "image/bam_layout.h"

namespace {

constexpr long kLongestImage = 206114;

struct SplitCounts {
    int with_error = 0;    // sectors whose status names a read error (a digit, N)
    int unknown = 0;       // sectors whose error byte stands for no error number (E)
};

// The companion of the image's first 35 tracks: the BAM's disk ID, then per
// sector its status, marker 7 and the exclusive-or of its bytes.
std::vector<uint8_t> companion_of(const std::vector<uint8_t>& image, const D64Variant& v, SplitCounts& counts)
{
    std::vector<uint8_t> q64;
    q64.push_back(image[kBamImageOffset + kBamIdOffset]);
    q64.push_back(image[kBamImageOffset + kBamIdOffset + 1]);
    const long errors_at = d64_error_bytes_offset(v);
    for (int i = 0; i < kTotalSectors; i++) {
        const uint8_t code = v.error_bytes ? image[size_t(errors_at + i)] : kErrorByteNone;
        const uint8_t status = status_of_error_byte(code);
        if (status == kStatusOtherError) counts.unknown++;
        else if (status != kDefaultStatus) counts.with_error++;
        q64.push_back(status);
        q64.push_back(kDefaultMarker);
        q64.push_back(sector_checksum(image.data() + d64_offset_of_index(i)));
    }
    return q64;
}

// Tracks beyond 35 are left out of the pair; say so when they hold data.
void warn_on_left_out_tracks(const std::string& in, const std::vector<uint8_t>& image, const D64Variant& v)
{
    if (v.tracks <= kLastTrack) return;
    const long end = d64_error_bytes_offset(v);
    for (long at = kD64Size; at < end; at++) {
        if (image[size_t(at)] != 0) {
            report_warning(in, "tracks 36 to " + std::to_string(v.tracks) +
                                   " hold data, which the pair leaves out (it keeps tracks 1 to 35)");
            return;
        }
    }
}

bool write_pending(PendingOutput& out, const std::string& path, const std::vector<uint8_t>& bytes)
{
    return pending_create(out, path) && pending_write_all(out, bytes.data(), bytes.size());
}

// The companion goes into place first and the image last: a run ended
// between the two leaves no image that looks like a whole pair, and the
// companion already in place is removed when the image cannot follow.
bool publish_pair(PendingOutput& d64, PendingOutput& q64, std::string& failed_path)
{
    failed_path = q64.final_path;
    if (!pending_publish(q64)) return false;
    cleanup_add(q64.final_path.c_str());
    failed_path = d64.final_path;
    const bool published = pending_publish(d64);
    const int cause = errno;
    if (!published) unlink(q64.final_path.c_str());
    cleanup_forget(q64.final_path.c_str());
    errno = cause;
    return published;
}

// Writes both files under temporary names and puts them in place; on any
// failure names the file and removes everything it wrote.
int write_pair(const std::string& d64_path, const std::string& q64_path, const std::vector<uint8_t>& d64,
               const std::vector<uint8_t>& q64)
{
    PendingOutput d64_out, q64_out;
    std::string failed_path = d64_path;
    bool ok = write_pending(d64_out, d64_path, d64);
    if (ok) {
        failed_path = q64_path;
        ok = write_pending(q64_out, q64_path, q64);
    }
    if (ok) ok = publish_pair(d64_out, q64_out, failed_path);
    if (ok) return 0;
    const int cause = errno;
    pending_discard(d64_out);
    pending_discard(q64_out);
    return report_failure(failed_path, cause == EEXIST ? "appeared meanwhile; it is not replaced" : std::strerror(cause));
}

}  // namespace

int split_image(const char* in, const char* name)
{
    const std::string d64_path = std::string(name) + ".D64";
    const std::string q64_path = std::string(name) + ".Q64";
    for (const std::string& path : {d64_path, q64_path})
        if (name_taken(path.c_str())) return report_failure(path, "already exists; it is not replaced");

    std::vector<uint8_t> image;
    std::string reason;
    long length = 0;
    if (!read_input_file(in, kLongestImage, image, length, reason)) return report_failure(in, reason);
    const D64Variant* variant = d64_variant_of_length(length);
    if (!variant)
        return report_failure(in, "not a D64 image (" + std::to_string(length) +
                                      " bytes; a D64 image has 35, 40 or 42 tracks, with or without error bytes)");

    SplitCounts counts;
    const std::vector<uint8_t> q64 = companion_of(image, *variant, counts);
    warn_on_left_out_tracks(in, image, *variant);
    const std::vector<uint8_t> d64(image.begin(), image.begin() + kD64Size);
    if (write_pair(d64_path, q64_path, d64, q64) != 0) return 1;
    if (counts.unknown > 0)
        report_note(in, std::to_string(counts.unknown) +
                            " sector(s) with an error byte outside 0 to 11 and 15, given status E");
    report_note(d64_path + " and " + q64_path, "written: " + std::to_string(kTotalSectors) + " sectors, " +
                                                   std::to_string(counts.with_error) + " with a read error");
    return 0;
}
