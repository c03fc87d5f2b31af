// SPDX-License-Identifier: GPL-3.0-or-later
// Prints how fast the link moves sector records to and from the simulated
// C64's wire logic on a thread, over an in-memory cable, with the silent
// waits of the bare protocol and with the watch that turns a long wait into
// a notice. The watch is meant to cost nothing measurable: the two figures
// should agree within the noise of a run.
//
//   link_benchmark [rounds]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "c64sim/wire.h"
#include "cable/cable.h"
#include "image/geometry.h"
#include "link/joyconnection.h"
#include "tests/support/test_cable.h"

namespace {

void echo_server(CableRegisters* cable, const std::atomic<bool>& stop)
{
    Wire w;
    wire_attach(w, cable, &stop);
    if (wire_sync(w, true) != WireResult::ok) return;
    uint8_t record[kRecordSize];
    for (;;) {
        if (wire_receive_block(w, record, kRecordSize) != WireResult::ok) return;
        if (wire_send_block(w, record, kRecordSize) != WireResult::ok) return;
    }
}

void ignore_notice(const char*) {}

double records_per_second(bool watched, int rounds)
{
    CableRegisters registers;
    cable_init(&registers, "native");
    test_cable_reset();
    test_cable_wire(&registers);
    std::atomic<bool> stop{false};
    std::thread far_end(echo_server, &registers, std::cref(stop));
    LinkWatch watch;
    watch.show_notice = ignore_notice;
    Joyconnection j(kTestPortBase);
    if (watched) j.watch = &watch;
    j.init();
    unsigned char record[kRecordSize] = {};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        record[0] = (unsigned char)i;
        j.putblock(record, kRecordSize);
        j.getblock(record, kRecordSize);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    stop.store(true);
    far_end.join();
    test_cable_wire(nullptr);
    return 2.0 * rounds / took.count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    for (int pass = 1; pass <= 2; pass++) {
        std::printf("pass %d: silent waits %8.0f records/s, watched waits %8.0f records/s\n", pass,
                    records_per_second(false, rounds), records_per_second(true, rounds));
    }
    return 0;
}
