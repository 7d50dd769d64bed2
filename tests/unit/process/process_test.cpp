#include "process/process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "support/scoped_env.hpp"

namespace {

using namespace std::chrono_literals;

process::Result sh(const std::string& script, std::string_view input = {},
                   std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    return process::run({.argv = {"sh", "-c", script}}, input, timeout);
}

// Reads what comes next from `fd` onto `seen`; false once it has ended.
bool read_more(int fd, std::string& seen) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
    return n > 0;
}

// Reads `fd` until a whole first line has come, or it has ended.
std::string first_line(int fd) {
    std::string seen;
    while (seen.find('\n') == std::string::npos && read_more(fd, seen)) {
    }
    return seen;
}

TEST(Process, CapturesBothOutputsAndTheExitCode) {
    const auto r = sh("echo out; echo err >&2; exit 3");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_FALSE(r.timed_out);
}

TEST(Process, LargeOutputsOnBothPipesDoNotDeadlock) {
    const auto r = sh("head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), 1000000u);
    EXPECT_EQ(r.err.size(), 1000000u);
}

TEST(Process, FeedsStandardInput) {
    const std::string big(300000, 'x');
    const auto r = sh("wc -c", big);
    EXPECT_EQ(std::stoul(r.out), big.size());
}

TEST(Process, ArgumentsAreNeverInterpretedByAShell) {
    const auto r = process::run({.argv = {"printf", "%s|", "a b", "$(whoami)", ";ls"}});
    EXPECT_EQ(r.out, "a b|$(whoami)|;ls|");
}

TEST(Process, EnvironmentIsAddedRemovedOrReplaced) {
    const tarvo_test::ScopedEnv env{{"TARVO_PROCESS_TEST", "parent"}};
    EXPECT_EQ(process::run({.argv = {"sh", "-c", "echo $TARVO_PROCESS_TEST"}}).out, "parent\n");
    EXPECT_EQ(
        process::run({.argv = {"sh", "-c", "echo $TARVO_PROCESS_TEST"}, .env = {{"TARVO_PROCESS_TEST", "child"}}}).out,
        "child\n");
    EXPECT_EQ(
        process::run({.argv = {"sh", "-c", "echo x$TARVO_PROCESS_TEST"}, .unset_env = {"TARVO_PROCESS_TEST"}}).out,
        "x\n");
    EXPECT_EQ(process::run({.argv = {"/bin/sh", "-c", "echo x$TARVO_PROCESS_TEST"}, .inherit_env = false}).out, "x\n");
}

TEST(Process, ChildrenGetNoneOfTarvosOwnSecrets) {
    const tarvo_test::ScopedEnv env{
        {"TARVO_JOB_TOKEN", "job-secret"},
        {"TARVO_JOB_TOKEN_FILE", "/var/run/secrets/tarvo/job-token"},
        {"TARVO_CONTROLLER_URL", "https://job:controller-pass@controller.example:8443/base"},
        {"TARVO_URL_API", "https://me:api-pass@api.example/v1?x=1"},
        {"DOCKER_HOST", "unix:///run/user/1000/docker.sock"},
        {"TARVO_ENV", "staging"},
        {"HOME", "/home/someone"},
    };
    struct Case {
        const char* variable;
        std::string seen;  // what the child finds; empty: unset
    };
    const Case cases[] = {
        {"TARVO_JOB_TOKEN", ""},
        {"TARVO_JOB_TOKEN_FILE", ""},
        {"TARVO_CONTROLLER_URL", ""},
        {"TARVO_URL_API", "https://api.example/v1?x=1"},
        {"DOCKER_HOST", "unix:///run/user/1000/docker.sock"},
        {"TARVO_ENV", "staging"},
        {"HOME", "/home/someone"},
        {"PATH", std::getenv("PATH")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sh(std::string("printf %s \"${") + c.variable + ":-}\"").out, c.seen) << c.variable;
    // What a caller hands on by name is its own decision, and stays.
    EXPECT_EQ(
        process::run({.argv = {"sh", "-c", "printf %s \"$TARVO_JOB_TOKEN\""}, .env = {{"TARVO_JOB_TOKEN", "given"}}})
            .out,
        "given");
}

TEST(Process, MissingCommandIsASpawnError) {
    EXPECT_THROW(process::run({.argv = {"tarvo-no-such-command-anywhere"}}), process::SpawnError);
    EXPECT_THROW(process::run({.argv = {}}), process::SpawnError);
}

TEST(Process, TimeoutStopsTheChild) {
    const auto r = sh("sleep 30", {}, 200ms);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, 128 + 15);
}

TEST(Process, StopKillsAChildThatIgnoresTerminate) {
    process::Child child(
        {.argv = {"sh", "-c", "trap '' TERM; echo ready; sleep 30"}, .stderr_mode = process::Output::discard});
    // The shell says when its trap is in place.
    const files::UniqueFd out(child.release_output());
    ASSERT_EQ(first_line(out.get()), "ready\n");
    EXPECT_EQ(child.stop(200ms), 128 + 9);
    EXPECT_FALSE(child.running());
}

// A signal is sent once, whether the child stays in its group or leaves it: a handler run twice can deadlock (a
// Python event set from it), and the child is then killed at the end of its grace. Real-time signals queue, so the
// child counts each one sent.
TEST(Process, ASignalReachesTheChildOnce) {
    const char* const counter =
        "import os, signal, sys\n"
        "if sys.argv[1] == 'leaves': os.setpgid(0, os.getpgid(os.getppid()))\n"
        "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGRTMIN})\n"
        "print('ready', flush=True)\n"
        "signal.sigwait({signal.SIGRTMIN})\n"
        "n = 1\n"
        "while signal.sigtimedwait({signal.SIGRTMIN}, 0.5): n += 1\n"
        "print(n, flush=True)\n";
    for (const char* group : {"stays", "leaves"}) {
        process::Child child({.argv = {"python3", "-c", counter, group}, .merge_stderr = true});
        const files::UniqueFd out(child.release_output());
        std::string seen = first_line(out.get());
        ASSERT_EQ(seen, "ready\n") << group;
        child.send_signal(SIGRTMIN);
        while (read_more(out.get(), seen)) {
        }
        EXPECT_EQ(child.wait(), 0) << group;
        EXPECT_EQ(seen, "ready\n1\n") << group;
    }
}

TEST(Process, StreamsLinesFromBothChannels) {
    process::Child child({.argv = {"sh", "-c", "echo one; echo two >&2; printf last"}});
    std::vector<std::string> seen;
    const int status = child.stream_lines([&](process::Channel channel, std::string_view line) {
        seen.push_back((channel == process::Channel::out ? "out:" : "err:") + std::string(line));
    });
    EXPECT_EQ(status, 0);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"err:two", "out:last", "out:one"}));
}

TEST(Process, InterruptStopsTheChildAndThrows) {
    process::Child child({.argv = {"sleep", "30"}});
    exits::request_interrupt();
    EXPECT_THROW(child.communicate(), exits::Interrupted);
    exits::clear_interrupt();
    EXPECT_FALSE(child.running());
}

TEST(Process, AChildThatLeavesItsInputUnreadDoesNotEndTheParent) {
    // The child is gone before the input is written: the write fails quietly instead of raising SIGPIPE.
    const auto r = sh("exec 0<&-; exit 4", std::string(4 << 20, 'x'));
    EXPECT_EQ(r.status, 4);
}

TEST(Process, WaitsForAChildWhoseOutputIsNotCapturedGiveWayToInterruptsAndTimeOuts) {
    const process::Command quiet{
        .argv = {"sleep", "30"}, .stdout_mode = process::Output::discard, .stderr_mode = process::Output::discard};
    const auto timed = process::run(quiet, {}, 200ms);
    EXPECT_TRUE(timed.timed_out);
    EXPECT_EQ(timed.status, 128 + 15);

    process::Child child(quiet);
    exits::request_interrupt();
    EXPECT_THROW(child.communicate(), exits::Interrupted);
    exits::clear_interrupt();
    EXPECT_FALSE(child.running());
}

// Something a child started and left running may hold its output open: once
// the child has ended, its output is read on for a moment, not until that ends.
TEST(Process, OutputHeldOpenByWhatAChildLeftIsNotWaitedFor) {
    const std::function<std::string(process::Child&)> readers[] = {
        [](process::Child& child) { return child.communicate().out; },
        [](process::Child& child) {
            std::string seen;
            child.stream_lines([&](process::Channel, std::string_view line) { seen.append(line).push_back('\n'); });
            return seen;
        },
    };
    for (const auto& read : readers) {
        process::Child child({.argv = {"sh", "-c", "echo started; sleep 300 & echo done"}});
        const pid_t group = child.pid();
        // The safety net: what the child left is ended if the reader waits for it.
        std::mutex lock;
        std::condition_variable changed;
        bool returned = false;
        bool waited_out = false;
        std::thread watchdog([&] {
            std::unique_lock guard(lock);
            waited_out = !changed.wait_for(guard, 60s, [&] { return returned; });
            if (waited_out) ::kill(-group, SIGKILL);
        });
        const std::string seen = read(child);
        {
            const std::lock_guard guard(lock);
            returned = true;
        }
        changed.notify_all();
        watchdog.join();
        ::kill(-group, SIGKILL);  // what the child left, no longer needed
        EXPECT_FALSE(waited_out);
        EXPECT_EQ(seen, "started\ndone\n");
    }
}

TEST(Process, FindsExecutablesOnPath) {
    EXPECT_TRUE(process::find_executable("sh").has_value());
    EXPECT_FALSE(process::find_executable("tarvo-no-such-command-anywhere").has_value());
}

}  // namespace
