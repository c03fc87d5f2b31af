// SPDX-License-Identifier: GPL-3.0-or-later
// Steps that the end-to-end tests take in vorlink's terminal, with the
// test's own assertions.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_fixture.h"

// Skips the test without tmux; fails it when the session did not come up.
#define REQUIRE_SESSION(s)                                                      \
    do {                                                                        \
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed"; \
        ASSERT_TRUE((s).ready()) << (s).problem();                              \
    } while (0)

// Types a base name at the file prompt.
inline void answer_file_prompt(VorlinkSession& s, const std::string& name)
{
    ASSERT_TRUE(s.terminal().wait_for_text("Enter PC filename :")) << s.terminal().screen();
    s.terminal().send_text(name);
    s.terminal().send_key("Enter");
}
