/*
 * Tests sims served in-process by SimServer, and sims started from project directories as child
 * processes. The in-process tests cover how a simulator's failure reaches the client, concurrent
 * clients, and stop with a grace period. The process tests cover the port-in-use and Ctrl-C paths,
 * and that every output line is handed over, including lines read late. They also cover exit
 * statuses, which report a signal as 128 + its number, escalation from SIGTERM to SIGKILL, cleanup
 * of the process group, reaping, serve-command validation and {host}/{port} expansion.
 * tarvo_test::SimProjectDir::serving writes a project whose serve command is the given argument
 * list.
 */
#include "tarvo_core/networking/sim/server.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/served_sims.hpp"
#include "process/line_reader.hpp"
#include "support/output_lines.hpp"
#include "support/refusing_port.hpp"
#include "support/sim_connection.hpp"
#include "tarvo_core/networking/grpc.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/sim/client.hpp"
#include "tarvo_core/networking/sim/sim_server_util.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tarvo_core::networking::sim;
using tarvo_core::networking::network_util::get_free_port;

// Builds the give-up check for check_serving. It returns a reason once the process has an exit
// status, or nullopt to keep waiting. It holds the process by reference, so the process has to
// outlive it.
sim_server_util::GiveUp ended(project::SimProcess& process) {
    return [&process]() -> std::optional<std::string> {
        if (auto status = process.returncode()) return "its process ended with exit status " + std::to_string(*status);
        return std::nullopt;
    };
}

// A sim whose step always throws and whose action space has a type the client cannot sample from.
class FailingSim : public Simulator {
public:
    Json sensor_space() const override { return {{"type", "discrete"}, {"n", 2}}; }
    Json action_space() const override { return {{"type", "weird"}}; }
    std::pair<Json, Json> reset(const Json&) override { return {0, Json::object()}; }
    StepResult step(const Json&) override { throw std::runtime_error("the physics engine diverged"); }
};

TEST(SimServer, ReportsASimulatorsFailureToTheClient) {
    FailingSim sim;
    server::SimServer served(sim, "127.0.0.1", 0);
    served.start();
    auto c = client::make("r", "s", "e", served.address());
    c->reset();
    try {
        c->step(0);
        FAIL() << "the step succeeded";
    } catch (const client::SimError& e) {
        // An exception thrown by the simulator reaches the client as kind "SimError", with the
        // exception's text in the message.
        EXPECT_EQ(e.kind(), "SimError");
        EXPECT_EQ(std::string(e.what()),
                  "The sim at '" + served.address() + "' failed in step: the physics engine diverged");
    }
    EXPECT_THROW(c->action_space_sample(), client::SimError);  // its action space is unreadable
    // FailingSim overrides no mappings method; the client reports that as unimplemented.
    EXPECT_THROW(c->get_mappings(), client::SimUnimplementedError);
    // Other calls are still answered after the failures.
    EXPECT_EQ(c->sensor_space_info()["n"], 2);
}

// Counts its steps; a step can be held at the gate until the test lets it go.
class CountingSim : public Simulator {
public:
    Json sensor_space() const override { return {{"type", "discrete"}, {"n", 2}}; }
    Json action_space() const override { return {{"type", "discrete"}, {"n", 2}}; }
    std::pair<Json, Json> reset(const Json&) override { return {0, Json::object()}; }
    // Passes the gate before taking the lock, so a held step does not hold the lock while it
    // waits.
    StepResult step(const Json&) override {
        gate.pass();
        const std::lock_guard guard(m_lock);
        // The observation is the running step count, so the first step ever answered observes 1.
        return StepResult{++m_steps, 0.0, false, false, Json::object()};
    }

    tarvo_test::StepGate gate;

private:
    std::mutex m_lock;
    int m_steps = 0;
};

TEST(SimServer, AnswersClientsCallingAtOnceOneCallAtATime) {
    CountingSim sim;
    server::SimServer served(sim, "127.0.0.1", 0);
    served.start();
    // Three clients each make 200 steps, 600 in all.
    constexpr int k_steps = 200;
    std::vector<std::vector<int>> seen(3);
    std::vector<std::thread> clients;
    for (auto& observations : seen) {
        clients.emplace_back([&] {
            auto c = client::make("r", "s", "e", served.address());
            // Each thread appends only to its own vector in seen, so the vectors are never shared.
            for (int i = 0; i < k_steps; ++i) observations.push_back(c->step(0).observation.get<int>());
        });
    }
    for (auto& t : clients) t.join();
    // Every step answered, none lost or counted twice.
    std::vector<int> all;
    for (const auto& observations : seen) all.insert(all.end(), observations.begin(), observations.end());
    std::sort(all.begin(), all.end());
    std::vector<int> expected(all.size());
    std::iota(expected.begin(), expected.end(), 1);
    // Sorted, the observations must be exactly 1 to 600: every count was handed out once and none
    // was skipped.
    EXPECT_EQ(all, expected);
    EXPECT_EQ(all.size(), seen.size() * k_steps);
}

TEST(SimServer, StopWaitsOutACallUnderWayThenRefusesCalls) {
    CountingSim sim;
    server::SimServer served(sim, "127.0.0.1", 0);
    served.start();
    auto c = client::make("r", "s", "e", served.address());
    sim.gate.hold();
    // Stays empty if the held call fails while the server stops. It is written by the caller
    // thread and read only after that thread is joined.
    std::optional<int> answered;
    std::thread caller([&] {
        try {
            answered = c->step(0).observation.get<int>();
        } catch (const client::SimError&) {
        }
    });
    EXPECT_TRUE(sim.gate.wait_for_a_step());
    // stop blocks, so it runs on its own thread with a 50 ms grace.
    std::thread stopper([&] { served.stop(50ms); });
    std::this_thread::sleep_for(100ms);  // past the grace, the step still held
    sim.gate.release();
    stopper.join();
    caller.join();
    // The held step may be either answered or cut off; if it was answered, it has to be step 1.
    if (answered) {
        EXPECT_EQ(*answered, 1);
    }
    // After stop, calls fail; the 2 s limit keeps the failure from taking long.
    EXPECT_THROW(c->step(0, 2s), client::SimError);
}

TEST(SimServer, RefusesAPortInUse) {
    tarvo_test::ServedReferenceSim first;
    reference_sim::ReferenceSim sim;
    // The port the first server already holds, so start must throw ServeError.
    server::SimServer second(sim, "127.0.0.1", first.server().port());
    EXPECT_THROW(second.start(), server::ServeError);
}

TEST(SimServer, WaitEndsWithStopOrCtrlC) {
    tarvo_test::ServedReferenceSim served;
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        // stop from another thread is what ends the wait below.
        served.server().stop();
    });
    served.server().wait();
    stopper.join();

    tarvo_test::ServedReferenceSim interrupted;
    // The interrupt is requested before the wait, so the wait throws at once.
    exits::request_interrupt();
    EXPECT_THROW(interrupted.server().wait(), exits::Interrupted);
    exits::clear_interrupt();
    // After the interrupted wait the server no longer answers gRPC.
    EXPECT_FALSE(tarvo_core::networking::grpc::is_channel_available(interrupted.address(), 5s));
}

TEST(SimProcess, ServesTheReferenceProjectAndStopsIt) {
    tarvo_test::OutputLines out;
    // The target of 3.0 given at start shows up as the third element of the reset observation.
    auto process = server::make_in_process(TARVO_REFERENCE_SIM_PROJECT, "127.0.0.1", 0, {{"target", 3.0}}, out.sink());
    const std::string address = tarvo_test::served_address(out);
    ASSERT_FALSE(address.empty()) << "the sim never said where it serves";
    sim_server_util::check_serving(address, 60, ended(*process));
    EXPECT_FALSE(process->returncode());

    auto c = client::make("r", "s", "e", address);
    c->init(10s);
    EXPECT_EQ(c->reset(10s).first, Json::array({0.0, 0.0, 3.0}));  // the settings given at start

    // It ends on SIGTERM by itself, given the time a loaded machine may take to run it.
    EXPECT_EQ(process->stop(1min), 0);
    EXPECT_EQ(process->returncode(), 0);
    // Exactly two lines: the sim printed nothing else.
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"Reference sim serving on " + address, "Reference sim stopped"}));
}

TEST(SimProcess, HandsOverEveryLineOfASimThatPrintsAndExits) {
    // A shell serve command that prints the expanded host and port, the TARVO_SIM_ENV_INIT
    // variable, a line on stderr and a final line with no newline.
    auto project = tarvo_test::SimProjectDir::serving(
        {"sh", "-c",
         "echo starting on {host}:{port}; echo \"$TARVO_SIM_ENV_INIT\"; echo oops >&2; printf 'no newline'"});
    tarvo_test::OutputLines out;
    auto process = server::make_in_process(project.path(), "localhost", 4242, {{"a", 1}}, out.sink());
    // wait returns the exit status, and a stop after the exit returns the same status.
    EXPECT_EQ(process->wait(30s), 0);
    EXPECT_EQ(process->stop(), 0);
    // The env init arrives as compact JSON; stderr lines are handed over with stdout, and so is
    // the unterminated last line.
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"starting on localhost:4242", "{\"a\":1}", "oops", "no newline"}));
}

// Whether the child `pid` has ended (and perhaps been reaped); it is not reaped here.
bool has_ended(pid_t pid) {
    // WNOWAIT leaves the child reapable. WNOHANG returns 0 with si_pid still 0 while the child
    // runs. ECHILD means the child was already reaped, which also counts as ended.
    siginfo_t info{};
    if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid;
}

// Lines handed over by a reader that runs late, as on a loaded machine: the
// first waits until the process has ended and `late` longer.
struct LateLines : tarvo_test::OutputLines {
    explicit LateLines(std::chrono::milliseconds delay) : late(delay) {}
    std::chrono::milliseconds late;
    std::atomic<pid_t> pid{-1};
    project::OnOutput sink() {
        // Only the first line waits: it waits until the process has ended, with a 30 s cap, then
        // sleeps `late` longer. Later lines pass straight through.
        return [this, first = true, keep = OutputLines::sink()](std::string_view line) mutable {
            if (std::exchange(first, false)) {
                const auto give_up = std::chrono::steady_clock::now() + 30s;
                // pid stays -1 until the test stores it after the spawn.
                while ((pid < 0 || !has_ended(pid)) && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::sleep_for(1ms);
                std::this_thread::sleep_for(late);
            }
            keep(line);
        };
    }
};

TEST(SimProcess, OnceItsEndIsSeenEveryLineItWroteHasBeenHandedOver) {
    auto project =
        tarvo_test::SimProjectDir::serving({"sh", "-c", "echo loading; echo 'Traceback: [bad]' >&2; exit 3"});
    // Later than the caller looks, and later than the patience with an output whose writers are gone.
    for (const auto late : {100ms, process::k_output_end_patience + 500ms}) {
        LateLines out(late);
        // Port 1: the script never serves, it prints and exits.
        auto process = server::make_in_process(project.path(), "127.0.0.1", 1, Json::object(), out.sink());
        // Stored only after the spawn, which is why the reader polls until pid stops being -1.
        out.pid = process->pid();
        EXPECT_EQ(process->wait(30s), 3);
        // Even with a reader late past the patience, wait has not returned before both the stdout
        // and the stderr line were handed over.
        EXPECT_EQ(out.lines(), (std::vector<std::string>{"loading", "Traceback: [bad]"})) << late.count();
        // stop on an ended process returns its exit status again.
        EXPECT_EQ(process->stop(), 3);
    }
}

TEST(SimProcess, ASimThatExitsEarlyEndsTheWaitForItToServe) {
    auto project = tarvo_test::SimProjectDir::serving({"sh", "-c", "echo bad config; exit 7"});
    // Nothing serves there, nor can until the test ends.
    const tarvo_test::RefusingPort port;
    tarvo_test::OutputLines out;
    auto process = server::make_in_process(project.path(), "127.0.0.1", port.port(), Json::object(), out.sink());
    try {
        // The process exits long before the 60 s limit, so check_serving gives up with the exit
        // status rather than a time-out.
        sim_server_util::check_serving(port.address(), 60, ended(*process));
        FAIL() << "it served";
    } catch (const sim_server_util::NotServingError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The sim at '" + port.address() + "' is not serving: its process ended with exit status 7");
    }
    EXPECT_EQ(process->stop(), 7);
    EXPECT_EQ(out.lines(), std::vector<std::string>{"bad config"});
}

TEST(SimProcess, ASimThatNeverServesRunsOutOfTimeAndIsTerminated) {
    auto project = tarvo_test::SimProjectDir::serving({"sleep", "30"});
    // Nothing serves there, nor can until the test ends.
    const tarvo_test::RefusingPort port;
    auto process =
        server::make_in_process(project.path(), "127.0.0.1", port.port(), Json::object(), [](std::string_view) {});
    try {
        // sleep never serves, so the 0.5 s limit runs out.
        sim_server_util::check_serving(port.address(), 0.5, ended(*process));
        FAIL() << "it served";
    } catch (const sim_server_util::NotServingError& e) {
        // The limit is shown as given, "0.5 s".
        EXPECT_EQ(std::string(e.what()), "The sim at '" + port.address() + "' did not serve within 0.5 s");
    }
    // stop sends SIGTERM, which ends sleep, so the status is 128 + SIGTERM.
    EXPECT_EQ(process->stop(), 128 + SIGTERM);
}

TEST(SimProcess, ASimThatIgnoresSigtermIsKilledAfterTheGrace) {
    auto project = tarvo_test::SimProjectDir::serving(
        {TARVO_REFERENCE_SIM, "--host", "{host}", "--port", "{port}", "--ignore-sigterm"});
    tarvo_test::OutputLines out;
    auto process = server::make_in_process(project.path(), "127.0.0.1", 0, Json::object(), out.sink());
    const std::string address = tarvo_test::served_address(out);
    ASSERT_FALSE(address.empty()) << "the sim never said where it serves";
    sim_server_util::check_serving(address, 60, ended(*process));
    process->terminate();
    // Still running 300 ms after SIGTERM, so wait returns no status.
    EXPECT_EQ(process->wait(300ms), std::nullopt);  // still there
    // stop with a 200 ms grace escalates to SIGKILL, and the same status stays in returncode.
    EXPECT_EQ(process->stop(200ms), 128 + SIGKILL);
    EXPECT_EQ(process->returncode(), 128 + SIGKILL);
}

TEST(SimProcess, KillEndsItAtOnce) {
    auto project = tarvo_test::SimProjectDir::serving({"sleep", "30"});
    auto process =
        server::make_in_process(project.path(), "127.0.0.1", get_free_port(), Json::object(), [](std::string_view) {});
    process->kill();
    // kill sends SIGKILL at once, so wait returns 128 + SIGKILL.
    EXPECT_EQ(process->wait(30s), 128 + SIGKILL);
}

// Whether a process is still running (a zombie has ended; its parent reaps it).
bool running(pid_t pid) {
    // The state letter follows ") " after the command name in /proc/<pid>/stat. rfind finds the
    // last ')' in case the name contains one. A missing file gives empty text, which counts as not
    // running.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The pid a project printed as its first line.
pid_t printed_pid(const tarvo_test::OutputLines& out) {
    // await(1) waits for at least one line; stoi throws if that line is not a number.
    const std::vector<std::string> lines = out.await(1);
    if (!lines.empty()) return static_cast<pid_t>(std::stoi(lines.front()));
    ADD_FAILURE() << "the project printed no pid";
    return -1;
}

TEST(SimProcess, StoppingEndsWhatTheSimLeftRunningInItsGroup) {
    const struct {
        const char* script;
        int status;
    } cases[] = {
        // The serve command exits at once and leaves a server behind.
        {"sleep 300 & echo $!", 0},
        // It ends on SIGTERM, but what it started ignores SIGTERM.
        {"(trap '' TERM; exec sleep 300) & echo $!; wait", 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        auto project = tarvo_test::SimProjectDir::serving({"sh", "-c", c.script});
        tarvo_test::OutputLines out;
        auto process = server::make_in_process(project.path(), "127.0.0.1", 1, Json::object(), out.sink());
        // The pid of the sleep the script left behind in its group.
        const pid_t left = printed_pid(out);
        ASSERT_GT(left, 0) << c.script;
        // Only the first script exits by itself; the second runs until stop.
        if (c.status == 0) {
            EXPECT_EQ(process->wait(30s), 0);
        }
        // stop has to end what was left in the process group as well as the serve command, and
        // return the serve command's status.
        EXPECT_EQ(process->stop(5s), c.status) << c.script;
        const auto give_up = std::chrono::steady_clock::now() + 1min;
        while (running(left) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(running(left)) << c.script;
        if (running(left)) ::kill(left, SIGKILL);  // not left behind by this test either
    }
}

TEST(SimProcess, ASimThatEndedIsReapedWhenItsHandleGoes) {
    auto project = tarvo_test::SimProjectDir::serving({"sh", "-c", "exit 0"});
    pid_t pid = -1;
    {
        auto process = server::make_in_process(project.path(), "127.0.0.1", 1, Json::object(), [](std::string_view) {});
        pid = process->pid();
        EXPECT_EQ(process->wait(30s), 0);
        EXPECT_EQ(process->returncode(), 0);
    }
    // Once the handle is gone no child is left to reap, and waitpid fails with ECHILD.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "no child of ours is left to reap";
    EXPECT_EQ(errno, ECHILD);
}

TEST(SimProject, RefusesProjectsWithoutAUsableServeCommand) {
    const struct {
        const char* toml;
        const char* says;
    } cases[] = {
        {"[project]\nname = 'x'\n", "declares no serve command"},
        {"[tool.tarvo]\nserve = 'python main.py'\n", "must be a non-empty list of texts"},
        {"[tool.tarvo]\nserve = []\n", "must be a non-empty list of texts"},
        {"[tool.tarvo]\nserve = ['python', 3]\n", "must be a non-empty list of texts"},
        {"[tool.tarvo\nserve = ['x']\n", "Can't read '"},
        {"[tool.tarvo]\nserve = ['./no-such-program-here']\n", "Can't start the sim's serve command"},
    };
    for (const auto& c : cases) {
        tarvo_test::SimProjectDir project(c.toml);
        try {
            server::make_in_process(project.path(), "127.0.0.1", 1, Json::object(), [](std::string_view) {});
            ADD_FAILURE() << c.toml;
        } catch (const project::SimProjectError& e) {
            // A substring match, since messages also carry paths and other detail.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    tarvo_test::TempDir empty;
    // An empty directory has no project file to read.
    EXPECT_THROW(server::make_from_sim_path(empty.path(), "0.0.0.0", 1337), project::SimProjectError);
}

TEST(SimProject, ExpandsHostAndPortInEveryArgument) {
    // Only {host} and {port} are replaced, anywhere inside an argument; unknown placeholders stay
    // as they are. An IPv6 host is inserted without brackets.
    EXPECT_EQ(project::expand({"run", "--bind={host}:{port}", "{port}", "{other}"}, "::1", 80),
              (std::vector<std::string>{"run", "--bind=::1:80", "80", "{other}"}));
}

TEST(ProjectServer, ServesUntilCtrlCThenStops) {
    const int port = get_free_port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // start blocks while the project serves and ends only by interrupt or failure.
    auto served = server::make_from_sim_path(TARVO_REFERENCE_SIM_PROJECT, "127.0.0.1", port, Json::object());
    std::optional<tarvo_test::SimConnection> connection;
    std::thread user([&] {
        // The user thread waits until the sim serves, connects, and then presses Ctrl-C.
        sim_server_util::check_serving(address, 60);
        connection.emplace(address);
        exits::request_interrupt();
    });
    // The interrupt makes start throw Interrupted.
    EXPECT_THROW(served->start(), exits::Interrupted);
    user.join();
    exits::clear_interrupt();
    served->stop();
    ASSERT_TRUE(connection && connection->made());
    // The connection made while serving has been dropped, so the sim really stopped.
    EXPECT_TRUE(connection->dropped());
}

TEST(ProjectServer, AServeCommandThatFailsIsAnError) {
    auto project = tarvo_test::SimProjectDir::serving({"sh", "-c", "exit 3"});
    auto served = server::make_from_sim_path(project.path(), "127.0.0.1", get_free_port(), Json::object());
    try {
        served->start();
        FAIL() << "no failure";
    } catch (const project::SimProjectError& e) {
        // A serve command that ends on its own makes start throw with its exit status.
        EXPECT_EQ(std::string(e.what()), "the sim's serve command ended with exit status 3");
    }
    served->stop();
}

}  // namespace
