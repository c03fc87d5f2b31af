// SPDX-License-Identifier: GPL-3.0-or-later
// d64pair join: a backup pair into an image with error bytes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d64pair/error_codes.h"
#include "d64pair/input_file.h"
#include "d64pair/output_file.h"
#include "d64pair/pair_commands.h"
#include "d64pair/report.h"
#include "image/d64_variants.h"
#include "image/geometry.h"
#include "platform/file_checks.h"
#include "image/bam_layout.h"

namespace {


bool read_exactly(const std::string& path, long length, const char* what, std::vector<uint8_t>& bytes)
{
    std::string reason;
    long found = 0;
    if (!read_input_file(path, length, bytes, found, reason)) return report_error(path, reason);
    if (found != length)
        return report_error(path, "not " + std::string(what) + " (" + std::to_string(found) +
                                      " bytes instead of " + std::to_string(length) + ")");
    return true;
}

// The image followed by one error byte per sector; `unknown` counts the
// statuses that stand for no error number.
std::vector<uint8_t> image_with_error_bytes(const std::vector<uint8_t>& d64, const std::vector<uint8_t>& q64,
                                            int& with_error, int& unknown)
{
    std::vector<uint8_t> image = d64;
    with_error = 0;
    unknown = 0;
    for (int i = 0; i < kTotalSectors; i++) {
        bool known = true;
        const uint8_t code = error_byte_of_status(q64[size_t(q64_offset_of_index(i))], known);
        if (code != kErrorByteNone) with_error++;
        if (!known) unknown++;
        image.push_back(code);
    }
    return image;
}

// An image keeps no disk ID of its own but the BAM's: say so when the
// companion's differs, since it is lost in the join.
void warn_on_other_id(const std::string& q64_path, const std::vector<uint8_t>& d64, const std::vector<uint8_t>& q64)
{
    const uint8_t* bam_id = d64.data() + kBamImageOffset + kBamIdOffset;
    if (q64[0] == bam_id[0] && q64[1] == bam_id[1]) return;
    char text[160];
    std::snprintf(text, sizeof text,
                  "disk ID $%02X $%02X differs from the BAM's ($%02X $%02X); the image keeps only the BAM's",
                  q64[0], q64[1], bam_id[0], bam_id[1]);
    report_warning(q64_path, text);
}

}  // namespace

int join_pair(const char* name, const char* out)
{
    const std::string d64_path = std::string(name) + ".D64";
    const std::string q64_path = std::string(name) + ".Q64";
    if (name_taken(out)) return report_failure(out, "already exists; it is not replaced");

    std::vector<uint8_t> d64, q64;
    if (!read_exactly(d64_path, kD64Size, "a 35-track D64 image", d64)) return 1;
    if (!name_taken(q64_path.c_str()))
        return report_failure(q64_path, "not found; without it there are no statuses to join");
    if (!read_exactly(q64_path, kQ64Size, "a Q64 companion file", q64)) return 1;

    int with_error = 0, unknown = 0;
    const std::vector<uint8_t> image = image_with_error_bytes(d64, q64, with_error, unknown);
    warn_on_other_id(q64_path, d64, q64);

    PendingOutput pending;
    if (!pending_create(pending, out) || !pending_write_all(pending, image.data(), image.size()) ||
        !pending_publish(pending)) {
        const int cause = errno;
        pending_discard(pending);
        return report_failure(out, cause == EEXIST ? "appeared meanwhile; it is not replaced" : std::strerror(cause));
    }
    if (unknown > 0)
        report_note(q64_path, std::to_string(unknown) +
                                  " sector(s) with a status other than +, a digit or N, written as error 20");
    report_note(out, "written: " + std::to_string(kTotalSectors) + " sectors, " + std::to_string(with_error) +
                         " with a read error");
    return 0;
}
