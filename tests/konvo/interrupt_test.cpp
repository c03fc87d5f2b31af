// SPDX-License-Identifier: GPL-3.0-or-later
// A conversion stopped part way: Ctrl-C, SIGTERM or a hang-up at any step
// leaves neither a temporary file nor anything under an output's name, and
// the last step never replaces a file that appeared meanwhile.
//
// The run is held at a chosen step by its own progress messages: its
// standard output is a pipe filled so far that the message of that step no
// longer fits, so the run blocks writing it until the test reads.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/konvo/konvo_fixture.h"

namespace {

// The progress messages konvo writes in one piece each, in order.
enum Step { creating_temp, reading, writing };

std::vector<std::string> step_messages()
{
    return {kTitle + kCreatingTemp, reading_message("disk"),
            "\nWriting out.d64 as D64-File\nWriting out.q64 as Q64-File\n\n"};
}

class KonvoInterruptTest : public KonvoTest {
protected:
    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0) close(output);
    }

    // Starts konvo on the set in work; it blocks when it comes to `step`.
    void start_held_at(Step step)
    {
        ZipcodeSet set;
        set.stream = zipcode_stream(blank_image(), all_sectors(ZipKind::fill));
        ASSERT_TRUE(write_zipcode_set(work.path(), "disk", set));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity, 0);
        size_t room = 0;
        for (int s = 0; s < step; s++) room += step_messages()[size_t(s)].size();
        room += step_messages()[step].size() - 1;
        std::string filler(size_t(capacity) - room, '.');
        ASSERT_EQ(write(fds[1], filler.data(), filler.size()), ssize_t(filler.size()));
        filler_bytes = filler.size();

        std::string program = kit_program("konvo");
        pid = fork();
        if (pid == 0) {
            setenv("TMPDIR", temp.path().c_str(), 1);
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            if (chdir(work.path().c_str()) != 0) _exit(126);
            execl(program.c_str(), program.c_str(), "disk", "out.d64", "out.q64", (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        output = fds[0];
    }

    // Waits until the run sleeps in its blocked write (and, from the reading
    // step on, its two outputs are there under their temporary names), then
    // a little longer.
    bool reached(Step step)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            bool there = sleeping() && (step == creating_temp || pending_outputs() == 2);
            if (there) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // True when the run sleeps: it never waits but on a full pipe.
    bool sleeping() const
    {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        size_t end = stat.rfind(") ");
        return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
    }

    int pending_outputs() const
    {
        int count = 0;
        for (const std::string& name : work_files())
            if (name.rfind("konvo-partial-", 0) == 0) count++;
        return count;
    }

    // Everything the run wrote after the filler, up to its end; its status.
    std::string read_rest(int& status)
    {
        std::string all;
        char buffer[4096];
        ssize_t got;
        while ((got = read(output, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(got));
        waitpid(pid, &status, 0);
        pid = -1;
        return all.substr(filler_bytes);
    }

    pid_t pid = -1;
    int output = -1;
    size_t filler_bytes = 0;
};

TEST_F(KonvoInterruptTest, AnEndingSignalAtAnyStepLeavesNoFiles)
{
    struct Case {
        const char* what;
        Step step;
        int signal;
    } cases[] = {
        {"SIGTERM while reading the set", creating_temp, SIGTERM},
        {"Ctrl-C while decoding", reading, SIGINT},
        {"hang-up while writing", writing, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_held_at(c.step);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(reached(c.step)) << "the run never got there";
        EXPECT_FALSE(file_exists(work.file("out.d64")));
        EXPECT_FALSE(file_exists(work.file("out.q64")));

        ASSERT_EQ(kill(pid, c.signal), 0);
        int status = 0;
        read_rest(status);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        EXPECT_EQ(work_files(), set_files());
        EXPECT_TRUE(temp_empty());
        close(output);
        output = -1;
        for (const std::string& name : work_files()) std::filesystem::remove(work.file(name));
    }
}

// A file that takes an output's name while the run works is never replaced:
// the run ends with the message that it exists, keeps that file as it is
// and takes away the image it had already named.
TEST_F(KonvoInterruptTest, AnOutputNameTakenMeanwhileIsNotReplaced)
{
    start_held_at(writing);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(reached(writing));
    write_file(work.file("out.q64"), "someone else's");

    int status = 0;
    std::string out = read_rest(status);

    std::string messages;
    for (const std::string& message : step_messages()) messages += message;
    EXPECT_EQ(out, messages + "\nERROR: out.q64 already exists\n\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(read_file(work.file("out.q64")), "someone else's");
    std::vector<std::string> left = set_files();
    left.push_back("out.q64");
    EXPECT_EQ(work_files(), left);
    EXPECT_TRUE(temp_empty());
}

}  // namespace
