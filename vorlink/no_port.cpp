// SPDX-License-Identifier: GPL-3.0-or-later
#include "vorlink/no_port.h"

#include <cstdio>

#include "platform/port.h"

namespace {

// Lines of at most 80 columns, so that nothing wraps on a console.
const char kNoDeviceHint[] =
    "This PC shows no parallel port device /dev/parport%d. What to try:\n"
    "- load the kernel's parallel port driver: sudo modprobe ppdev\n"
    "- a PC without a parallel port: fit a PCI or PCIe parallel port card\n"
    "- a USB printer adapter gives no parallel port that vorlink can use\n";

}  // namespace

void say_no_port(int lpt)
{
    std::printf("No LPT%c port found!\n", lpt + '0');
    if (port_lpt_absent(lpt)) std::printf(kNoDeviceHint, lpt - 1);
}
