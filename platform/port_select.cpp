// SPDX-License-Identifier: GPL-3.0-or-later
// Chooses the port backend once and maps the link's register addresses to
// the opened devices. With VORLINK_CABLE set, LPT1..LPT4 all lead to that
// virtual cable; otherwise LPTn is /dev/parport(n-1).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cable/cable.h"
#include "platform/cleanup_files.h"
#include "platform/delay.h"
#include "platform/port.h"
#include "platform/port_backends.h"

namespace {

// Addresses the virtual cable's ports answer at: the PC's usual ones.
constexpr int kCableBase[4] = {0x378, 0x278, 0x3BC, 0x2BC};
// Used when the kernel does not tell a real port's address.
constexpr int kFallbackBase = 0x1000;

struct OpenPort {
    int base = 0;  // 0: not open
    int fd = -1;
    CableRegisters* cable = nullptr;
    bool absent = false;  // the last lookup found no device at all
};

OpenPort ports[4];
// The virtual cable every port leads to, and the path it was opened from.
CableRegisters* open_cable = nullptr;
std::string cable_path;

// Addresses are kept in the link's 16-bit fields, so compare them as such.
bool same_address(int a, int b) { return uint16_t(a) == uint16_t(b); }

OpenPort* port_at(int address, int register_offset)
{
    for (OpenPort& p : ports)
        if (p.base && same_address(p.base + register_offset, address)) return &p;
    return nullptr;
}

int open_cable_port(int lpt, const char* path)
{
    if (!open_cable) {
        std::string error;
        open_cable = cable_port_open(path, error);
        if (!open_cable) {
            std::printf("%s\n", error.c_str());
            return 0;
        }
        cable_path = path;
    }
    ports[lpt - 1].cable = open_cable;
    ports[lpt - 1].base = kCableBase[lpt - 1];
    return ports[lpt - 1].base;
}

int open_parallel_port(int lpt)
{
    bool missing = false;
    std::string error;
    int fd = ppdev_open(lpt - 1, missing, error);
    ports[lpt - 1].absent = missing;
    if (fd < 0) {
        if (!missing) std::printf("%s\n", error.c_str());
        return 0;
    }
    int base = ppdev_base_address(lpt - 1);
    if (!base) base = kFallbackBase + lpt * 8;
    ports[lpt - 1].fd = fd;
    ports[lpt - 1].base = base;
    return base;
}

}  // namespace

int port_lpt_base(int lpt)
{
    if (lpt < 1 || lpt > 4) return 0;
    if (ports[lpt - 1].base) return ports[lpt - 1].base;
    const char* cable = std::getenv("VORLINK_CABLE");
    if (cable && *cable) return open_cable_port(lpt, cable);
    return open_parallel_port(lpt);
}

bool port_lpt_absent(int lpt)
{
    return lpt >= 1 && lpt <= 4 && ports[lpt - 1].absent;
}

void port_write(int address, uint8_t value)
{
    OpenPort* p = port_at(address, 0);
    if (!p) return;
    if (p->cable) cable_pc_write(p->cable, value);
    else ppdev_write_data(p->fd, value);
}

namespace {

constexpr int kCableCutStatus = 1;
void (*cut_cable_handler)(const char* path) = nullptr;

// The cable file was cut short under the program (cable.h): nothing can come
// over it any more. The files the program had not finished go; then the
// program's own handler, or a plain message, tells why it ends.
[[noreturn]] void end_on_cut_cable()
{
    cleanup_remove_all();
    if (cut_cable_handler) cut_cable_handler(cable_path.c_str());
    std::fprintf(stderr, "%s\n", port_cut_cable_message(cable_path.c_str()).c_str());
    std::exit(kCableCutStatus);
}

}  // namespace

void port_on_cut_cable(void (*handler)(const char* path))
{
    cut_cable_handler = handler;
}

std::string port_cut_cable_message(const char* path)
{
    return std::string("The cable file ") + path +
           " was cut short while in use; nothing more can pass over it.\n"
           "Unfinished files were removed. Start c64sim again, then this program.";
}

namespace {

uint8_t read_status(int address, bool polling)
{
    OpenPort* p = port_at(address, 1);
    if (!p) return 0xFF;
    if (p->cable) {
        const uint8_t status = polling ? cable_pc_poll(p->cable) : cable_pc_read(p->cable);
        if (cable_cut(p->cable)) end_on_cut_cable();
        return status;
    }
    return ppdev_read_status(p->fd);
}

}  // namespace

uint8_t port_read(int address)
{
    return read_status(address, false);
}

uint8_t port_poll(int address)
{
    return read_status(address, true);
}

void port_pause(int address)
{
    OpenPort* p = port_at(address, 0);
    if (p && p->cable) cable_pc_pause(p->cable);
    else delay_ms(1);
}

void port_hold(int address)
{
    OpenPort* p = port_at(address, 0);
    if (p && p->cable) cable_pc_hold(p->cable);
    else delay_ms(1);
}

unsigned port_sleeping_reads()
{
    return cable_pc_sleeps();
}

void port_renew(int address)
{
    OpenPort* p = port_at(address, 0);
    if (!p || !p->cable) return;
    CableRegisters* now = cable_port_renew(open_cable, cable_path);
    if (now == open_cable) return;
    for (OpenPort& port : ports)
        if (port.cable == open_cable) port.cable = now;
    open_cable = now;
}
