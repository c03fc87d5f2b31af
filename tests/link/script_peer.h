// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted C64 for wire-exact tests of the link: a list of steps, each the
// data value the PC must write next and the status the C64 then shows, with
// stretches of echo mode in between (answer every value; answer the 26 after
// a complete sweep with 0x1F).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class ScriptPeer {
public:
    static constexpr int kLeave = -1;  // a step that leaves the status as it is

    // The PC writes `expect`; the C64 then shows `status` (or leaves it).
    ScriptPeer& step(uint8_t expect, int status);
    // Echo mode until the PC has synchronised.
    ScriptPeer& sync();
    // Echo mode for good, answering the final 26 with its plain echo.
    ScriptPeer& echo_forever();
    // The PC sends the bytes; the C64 echoes each nibble.
    ScriptPeer& pc_sends(const std::vector<uint8_t>& bytes);
    // The C64 sends the bytes; with `turn`, the PC first turns around to receive.
    // `after` is the status shown once the PC has echoed the last nibble.
    ScriptPeer& c64_sends(const std::vector<uint8_t>& bytes, bool turn, int after);
    // The PC turns around to send again (after it has received).
    ScriptPeer& pc_turns_to_send();

    // Installs the peer on the test cable; `on_read`, when given, supplies
    // each status read (a C64 that changes its lines on its own).
    void install(std::function<uint8_t()> on_read = nullptr);

    // Writes that did not match the script, as text; empty when all matched.
    const std::vector<std::string>& mismatches() const { return mismatches_; }
    bool finished() const { return steps_.empty(); }
    int sweeps_seen() const { return sweeps_; }

private:
    enum class Kind { step, sync, echo };
    struct Step {
        Kind kind;
        uint8_t expect;
        int status;
    };
    void on_write(uint8_t value);
    void echo(uint8_t value);

    std::deque<Step> steps_;
    std::vector<std::string> mismatches_;
    int sweep_expected_ = 0;
    bool sweep_complete_ = false;
    int sweeps_ = 0;
};

// Status values the C64 shows for a byte it sends: first and second nibble.
inline int c64_first_nibble(uint8_t b) { return (0x10 | (b >> 4)) << 3; }
inline int c64_second_nibble(uint8_t b) { return (b & 0x0F) << 3; }
// The PC's echo of those.
inline uint8_t pc_echo_first(uint8_t b) { return uint8_t((0x10 | (b >> 4)) ^ 0x0F); }
inline uint8_t pc_echo_second(uint8_t b) { return uint8_t((b & 0x0F) ^ 0x0F); }
// The status with which the C64 echoes a five-bit value the PC wrote.
inline int echo_of(uint8_t value) { return ((value & 0x1F) ^ 0x0F) << 3; }
