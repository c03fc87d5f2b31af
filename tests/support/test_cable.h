// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel port inside a test process. Either a scripted peer answers
// every register access at once (wire-exact tests of the link), or the port
// leads to a register block in memory whose far end is the simulated C64's
// wire logic running on a thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct CableRegisters;

// The base address port_lpt_base hands out for every LPT port.
constexpr int kTestPortBase = 0x378;

struct ScriptedPeer {
    // Called after every write of the data register, with the value written.
    std::function<void(uint8_t written)> on_write;
    // When set, supplies the value of each status read instead of the register.
    std::function<uint8_t()> on_read;
};

// No peer, status 0, an empty write log, ports present.
void test_cable_reset();
void test_cable_script(ScriptedPeer peer);
void test_cable_wire(CableRegisters* cable);

// With a wired cable: called with every value the program writes, instead
// of writing it to the cable; the tap writes what the far end is to see
// (a glitch first, say) with cable_pc_write. An empty function removes it.
void test_cable_tap(std::function<void(CableRegisters* cable, uint8_t written)> tap);
// With a wired cable: every status read passes through `tap`, which gives
// what the program reads instead. An empty function removes it.
void test_cable_read_tap(std::function<uint8_t(uint8_t status)> tap);

// Called each time the program looks whether its cable was replaced (before
// every synchronisation pass); an empty function removes the hook.
void test_cable_on_renew(std::function<void()> hook);

// The status register a scripted peer shows.
void test_cable_set_status(uint8_t status);
uint8_t test_cable_status();

// Every value written to the data register, in order.
std::vector<uint8_t> test_cable_writes();
uint8_t test_cable_last_write();

// Which LPT ports port_lpt_base finds: bit n-1 for LPTn (all four at reset).
void test_cable_set_ports(unsigned mask);

// For death tests: at exit, print "test cable: last data xx" on stderr.
void test_cable_report_last_write_at_exit();
