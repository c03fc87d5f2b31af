// SPDX-License-Identifier: GPL-3.0-or-later
// The two real port backends behind port.h; port_select.cpp picks one.
#pragma once

#include <cstdint>
#include <string>

struct CableRegisters;

// Linux parallel port /dev/parport<n> through the kernel's ppdev interface.
// Returns an open, claimed device (its descriptor) or -1 with `error` set;
// `missing` tells that the device does not exist at all.
int ppdev_open(int n, bool& missing, std::string& error);
// The port's I/O base address as the kernel reports it, or 0 when unknown.
int ppdev_base_address(int n);
void ppdev_write_data(int fd, uint8_t value);
uint8_t ppdev_read_status(int fd);

// The virtual cable named by VORLINK_CABLE: the mapped registers, or nullptr
// with `error` set.
CableRegisters* cable_port_open(const std::string& path, std::string& error);
// When the file at `path` is no longer the one `cable` was opened from and a
// cable can be opened there, unmaps `cable` and returns the new one;
// otherwise returns `cable` as it is.
CableRegisters* cable_port_renew(CableRegisters* cable, const std::string& path);
