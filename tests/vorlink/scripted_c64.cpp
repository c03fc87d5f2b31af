// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/vorlink/scripted_c64.h"

#include <chrono>

#include "image/geometry.h"
#include "tests/support/test_cable.h"

ScriptedC64::ScriptedC64(std::function<bool(Wire&)> script)
{
    cable_init(&registers_, "native");
    test_cable_wire(&registers_);
    thread_ = std::thread([this, script] {
        Wire w;
        wire_attach(w, &registers_, &stop_);
        if (wire_sync(w, true) != WireResult::ok) return;
        wire_end_operation(w);
        if (script(w)) finished_.store(true);
    });
}

ScriptedC64::~ScriptedC64()
{
    stop_.store(true);
    thread_.join();
    test_cable_wire(nullptr);
}

bool far_receive_byte(Wire& w, uint8_t& value)
{
    return wire_receive_block(w, &value, 1) == WireResult::ok;
}

bool far_send_byte(Wire& w, uint8_t value)
{
    return wire_send_block(w, &value, 1) == WireResult::ok;
}

bool far_send_record(Wire& w, const uint8_t* record)
{
    return wire_send_block(w, record, kRecordSize) == WireResult::ok;
}

bool ScriptedC64::finished(int timeout_ms) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!finished_.load()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
