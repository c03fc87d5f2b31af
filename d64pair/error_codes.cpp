#include "d64pair/error_codes.h"

#include "image/d64_variants.h"
#include "image/geometry.h"

uint8_t error_byte_of_status(uint8_t status, bool& known)
{
    known = true;
    if (status == kDefaultStatus) return kErrorByteNone;
    if (status >= '0' && status <= '9') return uint8_t(kErrorByteFirst + (status - '0'));
    known = false;
    return kErrorByteFirst;
}

uint8_t status_of_error_byte(uint8_t error_byte)
{
    if (error_byte <= kErrorByteNone) return kDefaultStatus;
    if (error_byte <= kErrorByteLast) return uint8_t('0' + (error_byte - kErrorByteFirst));
    return '?';
}
