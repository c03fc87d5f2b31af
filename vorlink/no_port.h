// SPDX-License-Identifier: GPL-3.0-or-later
// What vorlink says when the port of its command line is not there.
#pragma once

// Prints "No LPTn port found!" on standard output and, when the PC shows no
// parallel port device at all, what a person can try to get one.
void say_no_port(int lpt);
