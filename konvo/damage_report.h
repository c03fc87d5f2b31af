// SPDX-License-Identifier: GPL-3.0-or-later
// What konvo says about a damaged set. The pair is written all the same,
// each sector without a clean record marked 'X' in the Q64 file, and the
// run ends with status 1, so a damaged set never passes for a good one.
#pragma once

#include "konvo/decoder.h"

// Number of sectors that did not decode cleanly.
int damaged_sectors(const ImageStore& store);

// Before the pair is written: where the stream went wrong and the first
// damaged sector, by track and sector, with what was wrong with it.
void report_damage(const ImageStore& store, const DecodeReport& report);

// After the pair is written: that it holds damaged sectors, and how many.
void report_damaged_pair(int damaged, const char* d64_name, const char* q64_name);
