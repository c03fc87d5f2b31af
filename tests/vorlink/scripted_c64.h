// SPDX-License-Identifier: GPL-3.0-or-later
// A C64 at the far end of the test cable that follows a script written in
// the test instead of the simulated companion: for exchanges the companion
// never produces (records out of order, too many records, a repeat at the
// start of a track). The script runs on a thread once the link is in sync.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "c64sim/wire.h"
#include "cable/cable.h"

class ScriptedC64 {
public:
    // `script` gets the far end's wire, in sync and waiting for a command.
    // It returns false to stop early (the simulator is shutting down).
    explicit ScriptedC64(std::function<bool(Wire&)> script);
    ~ScriptedC64();  // stops the far end and joins its thread
    ScriptedC64(const ScriptedC64&) = delete;
    ScriptedC64& operator=(const ScriptedC64&) = delete;

    // True once the script has run to its end. The far end's last step may
    // come a moment after the PC's: wait up to `timeout_ms` for it.
    bool finished(int timeout_ms = 5000) const;

private:
    CableRegisters registers_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// One-byte and record blocks for scripts; false when the far end stops.
bool far_receive_byte(Wire& w, uint8_t& value);
bool far_send_byte(Wire& w, uint8_t value);
bool far_send_record(Wire& w, const uint8_t* record);
