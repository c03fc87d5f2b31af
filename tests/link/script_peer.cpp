// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/link/script_peer.h"

#include <cstdio>

#include "tests/support/test_cable.h"

ScriptPeer& ScriptPeer::step(uint8_t expect, int status)
{
    steps_.push_back({Kind::step, expect, status});
    return *this;
}

ScriptPeer& ScriptPeer::sync()
{
    steps_.push_back({Kind::sync, 0, 0});
    return *this;
}

ScriptPeer& ScriptPeer::echo_forever()
{
    steps_.push_back({Kind::echo, 0, 0});
    return *this;
}

ScriptPeer& ScriptPeer::pc_sends(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes) {
        const uint8_t high = uint8_t(b >> 4), low = uint8_t(0x10 | (b & 0x0F));
        step(high, echo_of(high));
        step(low, echo_of(low));
    }
    return *this;
}

ScriptPeer& ScriptPeer::c64_sends(const std::vector<uint8_t>& bytes, bool turn, int after)
{
    if (turn) {
        step(0x08, 0x38);  // toggle to 0 for the PC's turnaround
        step(0x00, c64_first_nibble(bytes[0]));
    }
    for (size_t i = 0; i < bytes.size(); i++) {
        step(pc_echo_first(bytes[i]), c64_second_nibble(bytes[i]));
        step(pc_echo_second(bytes[i]), i + 1 < bytes.size() ? c64_first_nibble(bytes[i + 1]) : after);
    }
    return *this;
}

ScriptPeer& ScriptPeer::pc_turns_to_send()
{
    return step(0x1F, 0xB8);  // status bit 6 falls: the PC may send
}

void ScriptPeer::install(std::function<uint8_t()> on_read)
{
    ScriptedPeer peer;
    peer.on_write = [this](uint8_t v) { on_write(v); };
    peer.on_read = std::move(on_read);
    test_cable_script(peer);
}

void ScriptPeer::echo(uint8_t value)
{
    const uint8_t v = value & 0x1F;
    if (sweep_complete_ && v == 26 && steps_.front().kind == Kind::sync) {
        test_cable_set_status(0xF8);
        steps_.pop_front();
        sweep_complete_ = false;
        sweep_expected_ = 0;
        return;
    }
    test_cable_set_status(uint8_t(echo_of(v)));
    sweep_complete_ = false;
    if (v == sweep_expected_) {
        if (++sweep_expected_ == 32) {
            sweep_complete_ = true;
            sweep_expected_ = 0;
            sweeps_++;
        }
    } else {
        sweep_expected_ = v == 0 ? 1 : 0;
    }
}

void ScriptPeer::on_write(uint8_t value)
{
    if (steps_.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "unexpected write %02x after the script", value);
        mismatches_.push_back(text);
        return;
    }
    Step& s = steps_.front();
    if (s.kind != Kind::step) {
        echo(value);
        return;
    }
    if (value != s.expect) {
        char text[64];
        std::snprintf(text, sizeof text, "wrote %02x, expected %02x", value, s.expect);
        mismatches_.push_back(text);
    }
    if (s.status != kLeave) test_cable_set_status(uint8_t(s.status));
    steps_.pop_front();
}
