// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/sector_status.h"

namespace {

constexpr int kFirstReadError = 20;
constexpr int kLastReadError = 29;
constexpr uint8_t kErrorByteOk = 1;
constexpr uint8_t kErrorByteFirstRead = 2;   // error 20
constexpr uint8_t kErrorByteNotReady = 15;   // error 74

const char* const kReadErrorMeanings[] = {
    "header block not found", "no sync mark",        "data block not found", "data block checksum error",
    "GCR byte decoding error", "write verify error", "write protect on",    "header block checksum error",
    "long data block",        "disk ID mismatch",
};

}  // namespace

uint8_t status_of_dos_error(int error)
{
    if (error == 0) return kStatusOk;
    if (error >= kFirstReadError && error <= kLastReadError) return uint8_t('0' + (error - kFirstReadError));
    if (error == kDosErrorNotReady) return kStatusNotReady;
    return kStatusOtherError;
}

int dos_error_of_status(uint8_t status)
{
    if (status == kStatusOk) return 0;
    if (status >= '0' && status <= '9') return kFirstReadError + (status - '0');
    if (status == kStatusNotReady) return kDosErrorNotReady;
    return -1;
}

uint8_t error_byte_of_status_char(uint8_t status, bool& known)
{
    known = true;
    const int error = dos_error_of_status(status);
    if (error == 0) return kErrorByteOk;
    if (error >= kFirstReadError && error <= kLastReadError) return uint8_t(kErrorByteFirstRead + (error - kFirstReadError));
    if (error == kDosErrorNotReady) return kErrorByteNotReady;
    known = false;
    return 0;
}

uint8_t status_of_image_error_byte(uint8_t error_byte)
{
    if (error_byte <= kErrorByteOk) return kStatusOk;
    if (error_byte < kErrorByteFirstRead + 10) return uint8_t('0' + (error_byte - kErrorByteFirstRead));
    if (error_byte == kErrorByteNotReady) return kStatusNotReady;
    return kStatusOtherError;
}

const char* status_meaning(uint8_t status)
{
    if (status == kStatusOk) return "read without error";
    if (status >= '0' && status <= '9') return kReadErrorMeanings[status - '0'];
    switch (status) {
    case kStatusNotReady: return "drive not ready";
    case kStatusNoDevice: return "no drive answered";
    case kStatusOtherError: return "other drive error";
    case kStatusMissing: return "no record arrived";
    case kStatusDamaged: return "damaged in the source";
    default: return "unknown status";
    }
}
