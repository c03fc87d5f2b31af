// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer tool's start-up and main menu.
#pragma once

// Picks the port from the command line ("lpt1".."lpt4", any case; LPT1 by
// default), waits for the C64, then runs the menu until Q. --help, -h and
// --version print their text instead. Returns the program's exit status:
// 0, or 1 when the port is not found (254 comes from a quit during
// synchronisation).
int vorlink_main(int argc, char** argv);
