// SPDX-License-Identifier: GPL-3.0-or-later
// What the backup and the restore return to the menu (and to their tests).
#pragma once

#include "link/protocol.h"

constexpr int kOperationDone = 0;       // every track went through
constexpr int kOperationGaveUp = 1;     // no file chosen, or Quit after a restore's write error
constexpr int kOperationNoDisk = -1;    // q at the restore's disk prompt
constexpr int kOperationStopped = 255;  // stopped: its low byte goes to the C64 as the stop byte
static_assert((kOperationStopped & 0xFF) == kLinkStop, "the stopped result is sent as the stop byte");
