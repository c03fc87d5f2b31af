// SPDX-License-Identifier: GPL-3.0-or-later
// vorlink's command-line options for a person with a real C64 and cable:
// --send-companion [lptN] and --line-test [lptN].
#pragma once

// True when the arguments ask for one of them; it has then run, and
// `status` is the program's exit status.
bool run_companion_option(int argc, char** argv, int& status);
