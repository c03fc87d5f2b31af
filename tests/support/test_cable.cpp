// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/test_cable.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "cable/cable.h"
#include "platform/delay.h"
#include "platform/port.h"

namespace {

struct TestCable {
    std::mutex mutex;  // guards the write log against a reader on another thread
    ScriptedPeer peer;
    CableRegisters* wired = nullptr;
    uint8_t status = 0;
    std::vector<uint8_t> writes;
    unsigned ports = 0xF;
    std::function<void()> on_renew;
    std::function<void(CableRegisters*, uint8_t)> tap;
    std::function<uint8_t(uint8_t)> read_tap;
};

TestCable& cable()
{
    static TestCable c;
    return c;
}

void report_at_exit()
{
    std::fprintf(stderr, "test cable: last data %02x\n", test_cable_last_write());
}

}  // namespace

void test_cable_reset()
{
    TestCable& c = cable();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.peer = ScriptedPeer{};
    c.wired = nullptr;
    c.status = 0;
    c.writes.clear();
    c.ports = 0xF;
    c.on_renew = nullptr;
    c.tap = nullptr;
    c.read_tap = nullptr;
}

void test_cable_script(ScriptedPeer peer) { cable().peer = std::move(peer); }
void test_cable_wire(CableRegisters* registers) { cable().wired = registers; }
void test_cable_on_renew(std::function<void()> hook) { cable().on_renew = std::move(hook); }
void test_cable_tap(std::function<void(CableRegisters*, uint8_t)> tap) { cable().tap = std::move(tap); }
void test_cable_read_tap(std::function<uint8_t(uint8_t)> tap) { cable().read_tap = std::move(tap); }
void test_cable_set_status(uint8_t status) { cable().status = status; }
uint8_t test_cable_status() { return cable().status; }
void test_cable_set_ports(unsigned mask) { cable().ports = mask; }

std::vector<uint8_t> test_cable_writes()
{
    std::lock_guard<std::mutex> lock(cable().mutex);
    return cable().writes;
}

uint8_t test_cable_last_write()
{
    std::lock_guard<std::mutex> lock(cable().mutex);
    return cable().writes.empty() ? 0 : cable().writes.back();
}

void test_cable_report_last_write_at_exit() { std::atexit(report_at_exit); }

int port_lpt_base(int lpt)
{
    return lpt >= 1 && lpt <= 4 && (cable().ports >> (lpt - 1) & 1) ? kTestPortBase : 0;
}

bool port_lpt_absent(int lpt)
{
    return lpt >= 1 && lpt <= 4 && !(cable().ports >> (lpt - 1) & 1);
}

void port_write(int address, uint8_t value)
{
    TestCable& c = cable();
    if (address != kTestPortBase) return;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.writes.push_back(value);
    }
    if (c.wired && c.tap) c.tap(c.wired, value);
    else if (c.wired) cable_pc_write(c.wired, value);
    else if (c.peer.on_write) c.peer.on_write(value);
}

namespace {

uint8_t read_status(int address, bool polling)
{
    TestCable& c = cable();
    if (address != kTestPortBase + 1) return 0xFF;
    if (c.wired) {
        const uint8_t status = polling ? cable_pc_poll(c.wired) : cable_pc_read(c.wired);
        return c.read_tap ? c.read_tap(status) : status;
    }
    if (c.peer.on_read) return c.peer.on_read();
    return c.status;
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
    TestCable& c = cable();
    if (address == kTestPortBase && c.wired) cable_pc_pause(c.wired);
    else delay_ms(1);
}

void port_hold(int address)
{
    TestCable& c = cable();
    if (address == kTestPortBase && c.wired) cable_pc_hold(c.wired);
    else delay_ms(1);
}

unsigned port_sleeping_reads()
{
    return cable_pc_sleeps();
}

void port_renew(int address)
{
    TestCable& c = cable();
    if (address == kTestPortBase && c.on_renew) c.on_renew();
}

// The test cable is never cut: there is no file behind it.
void port_on_cut_cable(void (*)(const char*)) {}

std::string port_cut_cable_message(const char* path)
{
    return std::string("cut cable ") + path;
}
