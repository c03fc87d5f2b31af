// SPDX-License-Identifier: GPL-3.0-or-later
// How the DOS runs a block job and what it does when the controller reports
// an error: it tries again, moves the head a little off the track and back,
// bumps the head against the stop, as the retry count in RAM ($006A) says:
//   bits 0-5  tries in each set (0 counts as 256)
//   bit 6     set: no head offsets
//   bit 7     set: no bump
// After the first try fails, one set of tries; unless bit 6 is set, a set
// after each of the four head offsets (+1, -1, -1, +1 half-tracks); unless
// bit 7 is set, a bump and a last set. A write protected disk (26), a disk
// ID mismatch (29) and a missing disk (74) are never retried.
#pragma once

#include <cstdint>

#include "drive/controller.h"

struct Drive1541;

// Posts `job` (kJobRead or kJobWrite) for `buffer` on track t, sector s and
// runs it with the DOS's recovery. The job and its outcome are logged.
JobDone dos_run_job(Drive1541& drive, int buffer, uint8_t job, int track, int sector);
// The number of tries a sector that always fails gets with retry count
// `count`, the first one included.
int tries_for_failing_sector(uint8_t count);
