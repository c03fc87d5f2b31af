// SPDX-License-Identifier: GPL-3.0-or-later
// Files that must not outlive an interrupted run: the temporary names a
// program writes its outputs under before it renames them into place. A
// signal that ends the program (Ctrl-C, SIGTERM, a hang-up) removes them
// with async-signal-safe calls only; the program removes them itself on
// every other way out.
#pragma once

// Remembers `path` (copied; at most 8 at once, each shorter than 4096
// bytes). Returns false when there is no room, and the caller should not go
// on writing under that name.
bool cleanup_add(const char* path);
// Forgets `path`, after it was renamed into place or removed.
void cleanup_forget(const char* path);
// Removes every remembered file and forgets them. Async-signal-safe.
void cleanup_remove_all();

// For programs without the full-screen console: SIGINT, SIGTERM and SIGHUP
// remove the remembered files and then end the program as the signal would.
// (The terminal console installs its own handler, which calls
// cleanup_remove_all before it restores the terminal.)
void cleanup_install_signal_handlers();

// Renames `from` to `to` only when `to` is not taken: a file that appeared
// there meanwhile (even a dangling link) is never replaced. 0, or -1 with
// errno set (EEXIST when the name is taken).
int rename_no_replace(const char* from, const char* to);
