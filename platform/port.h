// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's parallel port as the cable link sees it: a data register that the
// PC writes and a status register (data address + 1) that it reads. The
// control register is never used.
//
// The backend is chosen once, at the first lookup: when the environment
// variable VORLINK_CABLE names a cable file, LPT1..LPT4 all lead to that
// virtual cable; otherwise LPTn is the Linux parallel port /dev/parport(n-1).
#pragma once

#include <cstdint>
#include <string>

// Base I/O address of LPT1..LPT4 (`lpt` 1..4), or 0 when there is no such
// port. When a device exists but cannot be used, the reason is printed on
// standard output first (for example that the user lacks access to it).
int port_lpt_base(int lpt);

// True when the last port_lpt_base(lpt) found no parallel port device at all
// (as on a PC without one, or without the kernel's ppdev driver loaded);
// false for a device that is there but could not be used, and for the
// virtual cable.
bool port_lpt_absent(int lpt);

// Writes one byte to the register at `address` (a port's base address).
void port_write(int address, uint8_t value);

// Reads the register at `address` (a port's base address + 1). A virtual
// cable whose file was cut short under the program ends the program: the
// files it had not finished are removed (cleanup_files.h), the handler of
// port_on_cut_cable runs, port_cut_cable_message goes to standard error and
// the exit status is 1.
uint8_t port_read(int address);

// Reads the register at `address` inside a wait for the other end to change
// it, right after a read that found it not yet as awaited. The virtual
// cable's reading may then sleep until the other end writes (20 ms at most)
// instead of spinning; a real port reads as port_read does.
uint8_t port_poll(int address);

// The link's pause of 1 ms after a write to the port at `address` (its
// base), in which the far end takes in what was written. The virtual cable's
// ends once the far end has taken it in (see cable.h), 1 ms at most.
void port_pause(int address);
// The link's hold of 1 ms on a reading of the status register that must be
// no glitch (the far end's lines at rest for longer than one lasts). The
// virtual cable's lasts as long in the far end's own time, less where the
// far end makes no glitches (see cable.h), 1 ms of wall time at most.
void port_hold(int address);

// What to do first when the cable was cut, such as leaving the full screen
// so that the message can be read (the handler may also end the program).
void port_on_cut_cable(void (*handler)(const char* path));
// The message that says the cable file at `path` was cut.
std::string port_cut_cable_message(const char* path);

// How many status reads on this thread so far waited for the other end
// instead of answering at once (only the virtual cable's reads do, after a
// run of unchanged readings; each may take up to 20 ms). A wait that looks
// at the clock every so many reads also looks after each of these.
unsigned port_sleeping_reads();

// Before a synchronisation: when the device behind the port at `address`
// (its base) has been replaced since it was opened — a virtual cable whose
// file was removed, or another cable file now at its path — the port leads
// to the new one once it is there. Until then, and for a real port, nothing
// changes.
void port_renew(int address);
