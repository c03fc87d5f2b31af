// SPDX-License-Identifier: GPL-3.0-or-later
// The 1541 on device 8 as the C64's serial bus meets it: the calls that the
// KERNAL's serial routines make (LISTEN and SECOND, CIOUT, UNLISTEN, TALK
// and TKSA, ACPTR, UNTALK), each taking the time a real drive would. The
// DOS's commands, the channels with their buffers and the disk are kept
// apart behind this, so that each can change on its own.
#pragma once

#include <cstdint>

#include "wires/served_bus.h"

struct Drive1541;

// The secondary address bytes, the status bits and the reply are those of
// the served bus (wires/served_bus.h), which drive/served_drive.h puts the
// drive on.

BusReply bus_listen(Drive1541& drive, uint8_t device, uint8_t secondary);
BusReply bus_ciout(Drive1541& drive, uint8_t byte);
BusReply bus_unlisten(Drive1541& drive);
BusReply bus_talk(Drive1541& drive, uint8_t device, uint8_t secondary);
BusReply bus_acptr(Drive1541& drive);
BusReply bus_untalk(Drive1541& drive);
