// SPDX-License-Identifier: GPL-3.0-or-later
// The options of the transfer tool's command line beside the port argument.
#pragma once

// When an argument is --help / -h or --version, prints the usage text or
// "vorlink <version>" on standard output and returns true: the program then
// ends with status 0. The first such argument counts; others are ignored.
bool handle_information_option(int argc, char** argv);
