// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/soak/fault_soak.h"

#include <cstdio>
#include <memory>
#include <random>
#include <regex>

#include "image/bam_layout.h"
#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/formatted_disk.h"

namespace {

constexpr int kOperationTimeoutMs = 180000;
// A whole operation at the C64's real clock, glitches repaired on the way.
constexpr int kRealClockTimeoutMs = 900000;
const char* const kFaults = "line,checksum,reject,repeat,status-bits";

std::vector<uint8_t> vorlink64_prg()
{
    const std::string bytes = read_file(kit_program("vorlink64.prg"));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The far end of one run: the built-in one with the block faults at the
// plan's rate (and `more_faults`), or vorlink64 at the real clock on a
// glitching cable.
C64SimSetup run_setup(const SoakPlan& plan, const std::vector<uint8_t>& disk, const std::string& more_faults,
                      uint32_t seed)
{
    if (plan.vorlink64) {
        C64SimSetup setup(disk, "glitch", seed);
        setup.companion_prg = vorlink64_prg();
        setup.c64sim_args = {"--real-speed=cpu"};
        return setup;
    }
    C64SimSetup setup(disk, kFaults + more_faults, seed);
    setup.c64sim_args = {"--fault-rate", std::to_string(plan.fault_rate)};
    return setup;
}

long faults_logged(const std::vector<std::string>& log)
{
    return count_containing(log, "fault ") + count_containing(log, "glitch pc>c64") +
           count_containing(log, "glitch c64>pc");
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A disk with a few files whose every other sector holds a pattern of this
// run's own, so that a sector from the wrong place or run shows.
std::vector<uint8_t> run_disk(std::mt19937& rng, const std::string& name)
{
    D64Builder b(name, "S" + std::to_string(rng() % 10));
    const int files = 1 + int(rng() % 6);
    for (int f = 0; f < files; f++) b.add_file("FILE " + std::to_string(f), kFilePrg, 1 + int(rng() % 20));
    const uint8_t salt = uint8_t(rng());
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        if (t == kDirectoryTrack) continue;
        for (int s = 0; s < calcsectors(t); s++) {
            uint8_t* data = b.sector(t, s);
            bool empty = true;
            for (int i = 0; i < kSectorBytes; i++) empty = empty && data[i] == 0;
            if (!empty) continue;
            for (int i = 0; i < kSectorBytes; i++) data[i] = uint8_t(t * 13 + s * 7 + i * 3 + salt);
        }
    }
    return b.image();
}



// The log's words for the first record of the track where vorlink is
// ended: "t=N ".
std::string restart_moment(const SoakPlan& plan, std::mt19937& rng)
{
    const int tracks = plan.restart_tracks < 1 ? 1 : plan.restart_tracks;
    return "t=" + std::to_string(3 + int(rng() % unsigned(tracks))) + " ";
}

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// vorlink in a terminal of its own, on the cable of a session whose first
// vorlink was ended.
std::unique_ptr<TmuxSession> start_vorlink_again(VorlinkSession& s)
{
    TmuxSession::Options options;
    options.directory = s.dir().path();
    options.environment = {"VORLINK_CABLE=" + s.file("cable")};
    return std::make_unique<TmuxSession>("exec " + quoted(kit_program("vorlink")), options);
}

struct Run {
    VorlinkSession& session;
    TmuxSession* terminal;
    SoakResult& result;
    std::string label;
    int operation_timeout_ms = kOperationTimeoutMs;

    bool problem(const std::string& what)
    {
        result.problems.push_back(label + ": " + what + "\n" + terminal->screen());
        return false;
    }
    bool menu()
    {
        return terminal->wait_for_text("Please enter your choice :", 30000) || problem("no menu");
    }
    bool file_prompt(const std::string& name)
    {
        if (!terminal->wait_for_text("Enter PC filename :", 30000)) return problem("no file prompt");
        terminal->send_text(name);
        terminal->send_key("Enter");
        return true;
    }
    // The operation's summary on row 25; a key brings the menu back.
    bool summary(const std::string& start)
    {
        if (!terminal->wait_for_row(25, std::regex("^" + start), operation_timeout_ms))
            return problem("no summary \"" + start + "\"");
        terminal->send_text(" ");
        return menu();
    }
    // Ends this vorlink with Ctrl-C once c64sim has logged `moment`, then
    // starts another on the same cable.
    bool restart_at(const std::string& moment, std::unique_ptr<TmuxSession>& again)
    {
        if (!session.wait_for_log(moment, kOperationTimeoutMs)) return problem("never reached " + moment);
        terminal->send_key("C-c");
        if (!terminal->wait_for_exit(10000)) return problem("Ctrl-C did not end vorlink");
        again = start_vorlink_again(session);
        if (!again->started()) return problem("vorlink did not start again");
        terminal = again.get();
        result.restarts++;
        return menu();
    }
};

void backup_run(const SoakPlan& plan, std::mt19937& rng, int n, bool restart, SoakResult& result)
{
    const std::vector<uint8_t> disk = run_disk(rng, "SOAK BACKUP " + std::to_string(n));
    VorlinkSession s(run_setup(plan, disk, "", plan.seed * 1000 + uint32_t(n)));
    result.runs++;
    if (!s.ready()) {
        result.failed++;
        result.problems.push_back("backup " + std::to_string(n) + ": " + s.problem());
        return;
    }
    Run run{s, &s.terminal(), result, "backup " + std::to_string(n)};
    if (plan.vorlink64) run.operation_timeout_ms = kRealClockTimeoutMs;
    std::unique_ptr<TmuxSession> again;
    bool ok = true;
    if (restart) {
        run.terminal->send_text("1");
        ok = run.file_prompt("HALF") && run.restart_at(restart_moment(plan, rng), again);
    }
    if (ok) {
        run.terminal->send_text("1");
        ok = run.file_prompt("SOAK") && run.summary("Backup SOAK");
    }
    result.faults += faults_logged(s.log_lines());
    if (!ok) {
        result.failed++;
        return;
    }
    if (read_file(s.file("SOAK.D64")) != text_of(disk) || read_file(s.file("SOAK.Q64")) != backup_q64(disk)) {
        result.differing++;
        result.problems.push_back(run.label + ": the image pair differs from the disk");
    }
    if (plan.verbose) std::printf("%s%s: done\n", run.label.c_str(), restart ? " (restarted)" : "");
}

// Write errors on a few tracks with the answers to them; the disk the run
// must leave follows from them: a track is written once a retry gets
// through, stays as it was when ignored, and Quit ends the restore there.
struct WriteErrorPlan {
    std::string faults;
    std::vector<std::pair<int, char>> answers;  // track, key, in the order asked
    std::vector<bool> written;                   // per track (index 1..35)
};

WriteErrorPlan plan_write_errors(std::mt19937& rng)
{
    WriteErrorPlan p;
    p.written.assign(kLastTrack + 1, true);
    int track = 1 + int(rng() % 8);
    bool quit = false;
    for (int e = 0; e < 3 && track <= kLastTrack && !quit; e++) {
        const int failures = 1 + int(rng() % 2);
        p.faults += ",write-error=" + std::to_string(track) + ":" + std::to_string(failures);
        for (int k = 0; k < failures; k++) {
            const int pick = int(rng() % 6);
            const char key = pick < 3 ? 'r' : pick < 5 ? 'i' : 'q';
            p.answers.push_back({track, key});
            if (key == 'r') continue;
            p.written[size_t(track)] = false;
            quit = key == 'q';
            break;
        }
        track += 3 + int(rng() % 12);
    }
    if (quit) {
        for (int t = p.answers.back().first + 1; t <= kLastTrack; t++) p.written[size_t(t)] = false;
    }
    return p;
}

void restore_run(const SoakPlan& plan, std::mt19937& rng, int n, bool restart, SoakResult& result)
{
    const std::vector<uint8_t> image = run_disk(rng, "SOAK RESTORE " + std::to_string(n));
    const std::vector<uint8_t> blank = D64Builder("BLANK", "BL").image();
    // A restarted run's write errors would be spent by the first attempt.
    // vorlink64's drive fails no writes on purpose.
    const WriteErrorPlan errors = restart || plan.vorlink64
                                      ? WriteErrorPlan{"", {}, std::vector<bool>(kLastTrack + 1, true)}
                                      : plan_write_errors(rng);
    VorlinkSession s(run_setup(plan, blank, errors.faults, plan.seed * 1000 + 500 + uint32_t(n)));
    result.runs++;
    if (!s.ready()) {
        result.failed++;
        result.problems.push_back("restore " + std::to_string(n) + ": " + s.problem());
        return;
    }
    write_file(s.file("IMAGE.D64"), text_of(image));
    const bool with_q64 = rng() % 2;
    if (with_q64) write_file(s.file("IMAGE.Q64"), backup_q64(image));
    Run run{s, &s.terminal(), result, "restore " + std::to_string(n)};
    if (plan.vorlink64) run.operation_timeout_ms = kRealClockTimeoutMs;
    std::unique_ptr<TmuxSession> again;
    auto start_restore = [&] {
        run.terminal->send_text("2");
        if (!run.file_prompt("IMAGE")) return false;
        if (!run.terminal->wait_for_text("Insert Destination disk in the C64 drive (Space)", 30000))
            return run.problem("no disk prompt");
        run.terminal->send_text(" ");
        return true;
    };
    bool ok = true;
    if (restart) ok = start_restore() && run.restart_at(restart_moment(plan, rng), again);
    ok = ok && start_restore();
    int replies = 0;
    for (size_t a = 0; ok && a < errors.answers.size(); a++) {
        const std::string question =
            "Error writing track " + std::to_string(errors.answers[a].first) + ". Retry,Ignore or Quit ?";
        ok = run.terminal->wait_until([&](const std::vector<std::string>& rows) { return rows[0].rfind(question, 0) == 0; },
                                      kOperationTimeoutMs) ||
             run.problem("no question for track " + std::to_string(errors.answers[a].first));
        if (!ok) break;
        run.terminal->send_text(std::string(1, errors.answers[a].second));
        // The reply has reached the C64 before the next question is looked for.
        replies++;
        auto replied = [&] {
            const std::vector<std::string> log = s.log_lines();
            return count_containing(log, "pc>c64 1 52 accepted") + count_containing(log, "pc>c64 1 49 accepted") +
                   count_containing(log, "pc>c64 1 51 accepted");
        };
        ok = run.terminal->wait_until([&](const std::vector<std::string>&) { return replied() >= replies; },
                                      kOperationTimeoutMs) ||
             run.problem("the reply did not reach the C64");
    }
    ok = ok && run.summary("Restore IMAGE");
    ok = ok && (s.stop_c64sim() || run.problem("c64sim did not end cleanly"));
    result.faults += faults_logged(s.log_lines());
    if (!ok) {
        result.failed++;
        return;
    }
    // The restore formats the disk with the pair's ID before its first
    // track; a track passed over is left as the format left it.
    const uint8_t* bam = image.data() + d64_offset_of_index(sector_index(kDirectoryTrack, kBamSector));
    std::vector<uint8_t> want = with_q64 ? formatted_disk(blank, bam[kBamIdOffset], bam[kBamIdOffset + 1])
                                         : formatted_disk(blank, kDefaultId1, kDefaultId2);
    for (int t = kFirstTrack; t <= kLastTrack; t++) {
        if (!errors.written[size_t(t)]) continue;
        const long from = d64_offset_of_index(sector_index(t, 0));
        const long to = from + long(calcsectors(t)) * kSectorBytes;
        std::copy(image.begin() + from, image.begin() + to, want.begin() + from);
    }
    if (s.drive_disk() != want) {
        result.differing++;
        result.problems.push_back(run.label + ": the drive's disk differs from what the answers give");
    }
    if (plan.verbose)
        std::printf("%s%s: done, %zu write error answers\n", run.label.c_str(), restart ? " (restarted)" : "",
                    errors.answers.size());
}

}  // namespace

SoakResult run_soak(const SoakPlan& plan)
{
    SoakResult result;
    int restarts_left = plan.vorlink64 ? 0 : plan.restarts;
    const int runs = plan.backups > plan.restores ? plan.backups : plan.restores;
    int place = 0;
    // The run at `place` in the order, with its own generator, unless the
    // plan asks for another one alone.
    auto take = [&](bool restore, int n, bool restart) {
        const int here = place++;
        if (plan.only >= 0 && plan.only != here) return;
        std::mt19937 rng(plan.seed * 7919u + uint32_t(here));
        if (restore) restore_run(plan, rng, n, restart, result);
        else backup_run(plan, rng, n, restart, result);
    };
    for (int n = 0; n < runs; n++) {
        if (n < plan.backups) {
            const bool restart = restarts_left > 0 && n % 2 == 0;
            restarts_left -= restart;
            take(false, n, restart);
        }
        if (n < plan.restores) {
            const bool restart = restarts_left > 0 && n % 2 == 1;
            restarts_left -= restart;
            take(true, n, restart);
        }
        if (plan.verbose) std::fflush(stdout);
    }
    return result;
}
