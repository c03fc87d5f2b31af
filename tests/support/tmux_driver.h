// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a command line in a real terminal: a detached tmux session of its own
// (its own server socket, so a user's tmux is never touched) with one window
// of a fixed size. Tests type into it and read the screen back.
#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

class TmuxSession {
public:
    struct Options {
        int columns = 80;
        int rows = 25;
        std::string directory;                // where the command starts ("" = here)
        std::vector<std::string> environment; // "NAME=value" entries for the command
        // Set: every byte the command writes to the terminal is also
        // appended to this file, from its very first byte on.
        std::string output_log;
    };

    // Starts `command_line` (a /bin/sh script, which may be several commands)
    // in a new session. started() tells whether that worked.
    explicit TmuxSession(const std::string& command_line);
    TmuxSession(const std::string& command_line, const Options& options);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // True when a tmux program is installed.
    static bool available();
    bool started() const { return started_; }

    // Types `text` as it stands (no key names are looked up in it).
    void send_text(const std::string& text);
    // Presses one named key: "Enter", "Escape", "Up", "F1", "C-c", ...
    void send_key(const std::string& name);
    // Gives the window a new size.
    void resize(int columns, int rows);

    // The screen as one line of text per row (trailing blanks dropped).
    std::vector<std::string> capture() const;
    // The same with the escape sequences of the attributes (bold is "\033[1m").
    std::vector<std::string> capture_with_escapes() const;
    // Row `row` (counted from 1) of capture(); "" when there is no such row.
    std::string row(int row) const;
    // capture() joined by newlines, for failure messages.
    std::string screen() const;

    // Polls the screen until `done` holds for it or `timeout_ms` have gone.
    bool wait_until(const std::function<bool(const std::vector<std::string>&)>& done,
                    int timeout_ms = 5000) const;
    bool wait_for_text(const std::string& text, int timeout_ms = 5000) const;
    bool wait_for_row(int row, const std::regex& pattern, int timeout_ms = 5000) const;

    // Whether the command has ended, and its exit status (128 + the signal
    // when a signal ended it; -1 while it runs).
    bool has_ended() const;
    // The process id of the command (the child of the pane's shell), or -1.
    int command_pid() const;
    // Closes the pane as a closed terminal window would: its processes get
    // SIGHUP, and no exit status is recorded.
    void hang_up();
    int exit_status() const;
    bool wait_for_exit(int timeout_ms = 5000) const;

private:
    ProgramResult tmux(const std::vector<std::string>& args) const;
    std::vector<std::string> capture_pane(bool escapes) const;
    std::string status_file() const { return dir_.file("status"); }

    TempDir dir_;
    std::string socket_;
    int rows_ = 25;
    bool started_ = false;
};
