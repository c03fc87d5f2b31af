// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/tmux_driver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kSessionName = "kit";

// The pause before the next look at the screen or the exit status: short at
// first, as most awaited things come within milliseconds, then longer, as each
// look starts a tmux client.
void pause_before_look(int& pause_ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    pause_ms = std::min(pause_ms * 2, 50);
}

std::string tmux_path()
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/tmux";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// The server's socket is named after the session's own temporary folder,
// which mkdtemp made unique: a name made of the process id alone can meet a
// server left running by an earlier test process with the same id (one
// killed at its timeout), and then the new session is refused.
std::string unique_socket_name(const std::string& folder)
{
    const size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The session's settings: the window is the whole terminal (no status
// line), the pane stays after its command ends so that the exit status and
// the last screen can be read (without a notice that would scroll it), and the command runs under /bin/sh in a
// terminal type every system knows.
const char* kConfig =
    "set -g status off\n"
    "set -g remain-on-exit on\n"
    "set -g remain-on-exit-format \"\"\n"
    "set -g default-shell /bin/sh\n"
    "set -g default-terminal screen\n"
    "set -g history-limit 100\n";

}  // namespace

bool TmuxSession::available()
{
    return !tmux_path().empty();
}

TmuxSession::TmuxSession(const std::string& command_line) : TmuxSession(command_line, Options{})
{
}

TmuxSession::TmuxSession(const std::string& command_line, const Options& options)
    : socket_(unique_socket_name(dir_.path())), rows_(options.rows)
{
    if (!available()) return;
    write_file(dir_.file("tmux.conf"), kConfig);
    std::vector<std::string> args = {"-f", dir_.file("tmux.conf"), "new-session", "-d",
                                     "-s", kSessionName, "-x", std::to_string(options.columns),
                                     "-y", std::to_string(options.rows)};
    if (!options.directory.empty()) {
        args.push_back("-c");
        args.push_back(options.directory);
    }
    for (const std::string& variable : options.environment) {
        args.push_back("-e");
        args.push_back(variable);
    }
    // The command line runs from a script file, so that it needs no quoting,
    // under a shell that writes its exit status to a file when it ends. That
    // shell outlives a Ctrl-C (its trap runs a no-op); the command's own
    // shell gets the signal's default action again.
    // With an output log the command waits until the pane's output is
    // piped to it (tmux pipe-pane), so that not a byte is missed.
    const std::string piped = dir_.file("piped");
    std::string script = command_line + "\n";
    if (!options.output_log.empty())
        script = "while [ ! -e '" + piped + "' ]; do sleep 0.01; done\n" + script;
    write_file(dir_.file("command.sh"), script);
    args.push_back("trap : INT; /bin/sh '" + dir_.file("command.sh") + "'; echo $? > '" +
                   dir_.file("status.tmp") + "'; mv '" + dir_.file("status.tmp") + "' '" +
                   status_file() + "'");
    started_ = tmux(args).status == 0;
    if (started_ && !options.output_log.empty()) {
        started_ = tmux({"pipe-pane", "-O", "-t", kSessionName, "cat >> '" + options.output_log + "'"}).status == 0;
        write_file(piped, "");
    }
}

TmuxSession::~TmuxSession()
{
    if (started_) tmux({"kill-server"});
}

ProgramResult TmuxSession::tmux(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {tmux_path(), "-u", "-L", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

void TmuxSession::send_text(const std::string& text)
{
    tmux({"send-keys", "-t", kSessionName, "-l", text});
}

void TmuxSession::send_key(const std::string& name)
{
    tmux({"send-keys", "-t", kSessionName, name});
}

void TmuxSession::resize(int columns, int rows)
{
    tmux({"resize-window", "-t", kSessionName, "-x", std::to_string(columns), "-y",
          std::to_string(rows)});
    rows_ = rows;
}

std::vector<std::string> TmuxSession::capture_pane(bool escapes) const
{
    std::vector<std::string> args = {"capture-pane", "-p", "-t", kSessionName};
    if (escapes) args.push_back("-e");
    std::vector<std::string> lines = split_lines(tmux(args).out);
    lines.resize(size_t(rows_));
    return lines;
}

std::vector<std::string> TmuxSession::capture() const
{
    return capture_pane(false);
}

std::vector<std::string> TmuxSession::capture_with_escapes() const
{
    return capture_pane(true);
}

std::string TmuxSession::row(int row) const
{
    std::vector<std::string> lines = capture();
    if (row < 1 || row > int(lines.size())) return "";
    return lines[size_t(row - 1)];
}

std::string TmuxSession::screen() const
{
    std::string text;
    for (const std::string& line : capture()) text += line + "\n";
    return text;
}

bool TmuxSession::wait_until(const std::function<bool(const std::vector<std::string>&)>& done,
                             int timeout_ms) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (int pause_ms = 2;;) {
        if (done(capture())) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pause_before_look(pause_ms);
    }
}

bool TmuxSession::wait_for_text(const std::string& text, int timeout_ms) const
{
    return wait_until(
        [&](const std::vector<std::string>& lines) {
            for (const std::string& line : lines) {
                if (line.find(text) != std::string::npos) return true;
            }
            return false;
        },
        timeout_ms);
}

bool TmuxSession::wait_for_row(int row, const std::regex& pattern, int timeout_ms) const
{
    return wait_until(
        [&](const std::vector<std::string>& lines) {
            return row >= 1 && row <= int(lines.size()) &&
                   std::regex_search(lines[size_t(row - 1)], pattern);
        },
        timeout_ms);
}

int TmuxSession::command_pid() const
{
    const std::string shell = tmux({"list-panes", "-t", kSessionName, "-F", "#{pane_pid}"}).out;
    const int pid = std::atoi(shell.c_str());
    if (pid <= 0) return -1;
    const std::string children =
        read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    const int child = std::atoi(children.c_str());
    return child > 0 ? child : -1;
}

void TmuxSession::hang_up()
{
    tmux({"kill-pane", "-t", kSessionName});
}

bool TmuxSession::has_ended() const
{
    return exit_status() >= 0;
}

int TmuxSession::exit_status() const
{
    if (!started_ || !file_exists(status_file())) return -1;
    return std::atoi(read_file(status_file()).c_str());
}

bool TmuxSession::wait_for_exit(int timeout_ms) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (int pause_ms = 2;;) {
        if (has_ended()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pause_before_look(pause_ms);
    }
}
