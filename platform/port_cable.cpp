// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual cable as a port: the PC end of the shared register file. The
// file it was opened from is remembered, so that a cable made afresh at the
// same path (a restarted simulator) is found.
#include "cable/cable.h"
#include "platform/port_backends.h"

namespace {

// The file behind the open cable (one per program: every LPT port leads to it).
CableIdentity opened_from;

}  // namespace

CableRegisters* cable_port_open(const std::string& path, std::string& error)
{
    return cable_open(path, error, &opened_from);
}

CableRegisters* cable_port_renew(CableRegisters* cable, const std::string& path)
{
    CableIdentity now;
    if (!cable_identity_at(path, now) || now == opened_from) return cable;
    std::string error;
    CableIdentity identity;
    CableRegisters* fresh = cable_open(path, error, &identity);
    if (!fresh) return cable;  // not ready yet (or not a cable): look again at the next pass
    cable_unmap(cable);
    opened_from = identity;
    return fresh;
}
