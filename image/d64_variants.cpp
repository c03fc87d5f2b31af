// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/d64_variants.h"

const D64Variant* d64_variant_of_length(long length)
{
    for (const D64Variant& v : kD64Variants)
        if (v.length == length) return &v;
    return nullptr;
}

int d64_variant_sectors(const D64Variant& v)
{
    return sectors_before_track(v.tracks + 1);
}

long d64_error_bytes_offset(const D64Variant& v)
{
    return long(d64_variant_sectors(v)) * kSectorBytes;
}
