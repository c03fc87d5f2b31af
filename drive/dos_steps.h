// SPDX-License-Identifier: GPL-3.0-or-later
// Steps that several of the DOS's commands share: a block job whose result
// becomes the error state, and the initialise that I, N: without an ID and
// V start with.
#pragma once

#include <cstdint>

struct Drive1541;

// The error state after a job's `result`: a failed sector names its track
// and sector, a missing disk neither. True for success.
bool dos_report_job(Drive1541& drive, uint8_t result, int track, int sector);
// Runs a block job with the DOS's retries and reports its result; its time
// is added to `busy_us`.
bool dos_job(Drive1541& drive, int buffer, uint8_t job, int track, int sector, uint32_t& busy_us);
// Every data channel closed, the head moved to the directory track and the
// master ID taken from the first sector header found there, then the BAM
// read into its buffer. When no header can be found on the track the master
// ID stays as it was. False, with the error state set, when a step fails.
bool dos_initialise(Drive1541& drive, uint32_t& busy_us);
