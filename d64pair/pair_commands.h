// SPDX-License-Identifier: GPL-3.0-or-later
// The two directions between a backup pair (NAME.D64 with its companion
// NAME.Q64) and a 175531-byte image that keeps one error byte per sector.
// Both report on standard error and return the program's exit status: 0
// when the output is in place, 1 on any error, with nothing left behind.
#pragma once

// NAME.D64 + NAME.Q64 -> OUT: the statuses become error bytes.
int join_pair(const char* name, const char* out);

// IN (any of the usual D64 lengths) -> NAME.D64 + NAME.Q64: the first 35
// tracks, the disk ID from the BAM, and a status per sector from its error
// byte.
int split_image(const char* in, const char* name);
