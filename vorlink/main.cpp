// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink: moves whole 1541 disks between a C64 and this PC over a
// parallel-port cable.
#include "vorlink/menu.h"

int main(int argc, char** argv)
{
    return vorlink_main(argc, argv);
}
