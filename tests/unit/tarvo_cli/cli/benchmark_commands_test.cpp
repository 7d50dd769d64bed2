// `tarvo benchmark protocol` against the reference simulator served in this
// process (the address road); the container road runs on the real engine
// (tests/engine/tarvo_cli/historian_benchmark_test.cpp).

#include "tarvo_cli/cli/benchmark/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <tuple>
#include <vector>

#include "fakes/served_sims.hpp"
#include "support/command_runner.hpp"
#include "support/refusing_port.hpp"
#include "support/scoped_env.hpp"

namespace {

namespace benchmark = tarvo_cli::cli::benchmark_commands;
using testing::HasSubstr;

// Puts "protocol" in front of the given options and runs the whole benchmark group, so callers
// pass only options.
tarvo_test::CommandOutcome protocol(std::vector<const char*> args) {
    args.insert(args.begin(), "protocol");
    return tarvo_test::run_group(benchmark::cli(), std::move(args));
}

TEST(BenchmarkCommands, ProtocolHelpAndOptions) {
    // A no-op entry lets the help text be compared without running a benchmark.
    const auto declare_only = [](CLI::App& group) {
        benchmark::declare_protocol(group, [](const benchmark::ProtocolArgs&) {});
    };
    EXPECT_EQ(tarvo_test::command_help("benchmark", declare_only, "protocol"),
              "Usage: tarvo benchmark protocol [OPTIONS]\n\n"
              "  Gets the benchmark for the gRPC protocol overhead\n\n"
              "  Args:\n"
              "      sim_name (str, optional): The sim name to use. Defaults to \"sim-mujoco\".\n"
              "      env_name (str, optional): The env name to use. Defaults to \"walker2d\".\n"
              "      running_time_s (int, optional): The amount of time to run the benchmark. Defaults to 10.\n"
              "      sim_address (Optional[str], optional): By default, we check on the Docker Hub for the sim_name\n"
              "      in the tarvo organization. If you want to use a custom sim, you can pass the address here.\n\n"
              "Options:\n"
              "  --sim-name TEXT           [default: sim-mujoco]\n"
              "  --env-name TEXT           [default: walker2d]\n"
              "  --running-time-s INTEGER  [default: 10]\n"
              "  --sim-address TEXT\n"
              "  --help                    Show this message and exit.\n");

    // Each successful parse appends the ProtocolArgs that the entry received.
    std::vector<std::tuple<benchmark::ProtocolArgs>> calls;
    const auto declare = [&](CLI::App& group) {
        benchmark::declare_protocol(group, tarvo_cli::cli::recording_entry(calls));
    };
    ASSERT_EQ(tarvo_test::run_commands("benchmark", declare, {"protocol"}).status, 0);
    // A negative time parses as an integer, and an empty address is kept as given.
    ASSERT_EQ(tarvo_test::run_commands(
                  "benchmark", declare,
                  {"protocol", "--sim-name", "s", "--env-name", "e", "--running-time-s", "-3", "--sim-address", ""})
                  .status,
              0);
    ASSERT_EQ(calls.size(), 2u);
    const benchmark::ProtocolArgs& defaults = std::get<0>(calls[0]);
    EXPECT_EQ(defaults.sim_name, "sim-mujoco");
    EXPECT_EQ(defaults.env_name, "walker2d");
    EXPECT_EQ(defaults.running_time_s, 10);
    // An absent --sim-address is nullopt, unlike the present empty text checked below.
    EXPECT_EQ(defaults.sim_address, std::nullopt);
    const benchmark::ProtocolArgs& given = std::get<0>(calls[1]);
    EXPECT_EQ(given.sim_name, "s");
    EXPECT_EQ(given.env_name, "e");
    EXPECT_EQ(given.running_time_s, -3);
    EXPECT_EQ(given.sim_address, std::optional<std::string>(""));

    // A word where an integer is required is a usage error (status 2) naming the option, and the
    // entry is not called, so calls stays at 2.
    const auto not_a_number = tarvo_test::run_commands("benchmark", declare, {"protocol", "--running-time-s", "ten"});
    EXPECT_EQ(not_a_number.status, 2);
    EXPECT_THAT(not_a_number.err, HasSubstr("--running-time-s"));
    EXPECT_EQ(calls.size(), 2u);
}

TEST(BenchmarkProtocol, StepsTheSimulatorAtTheAddressAndLogsTheCount) {
    tarvo_test::ScopedEnv env;
    // Debug level makes the three log lines appear on stderr ahead of the count.
    env.set("TARVO_LOG_LEVEL", "debug");
    // The loop never resets, so the episode must not end: no step limit, a target out of reach, and steps of a
    // millisecond at least, so that the second's random pushes never carry the point off the track (unchecked,
    // tens of thousands of them sometimes did).
    tarvo_test::ServedReferenceSim sim(reference_sim::Json{{"max_steps", 1e12}, {"target", 5.0}, {"step_delay_ms", 1}});
    const std::string address = sim.address();
    // One second of stepping against the in-process simulator, with a name and env of our own.
    const auto outcome = protocol(
        {"--sim-address", address.c_str(), "--sim-name", "mine", "--env-name", "point-mass", "--running-time-s", "1"});
    EXPECT_EQ(outcome.status, 0);
    // Nothing goes to stdout; both the logs and the count are on stderr.
    EXPECT_EQ(outcome.out, "");
    const std::string logger = "tarvo_cli.cli.benchmark_commands: ";
    // Three lines with the logger prefix, then a count with no leading zero, so at least one step
    // must have been made.
    const std::regex expected(logger + "Starting Simulator: mine\n" + logger +
                              "Creating Client for Simulator: mine on " + address + "\n" + logger +
                              "Running benchmark\n([1-9][0-9]*)\n");
    std::smatch count;
    ASSERT_TRUE(std::regex_match(outcome.err, count, expected)) << outcome.err;
    // init() carries fixed run and sim ids, while the env id comes from --env-name.
    EXPECT_EQ(sim.sim().caller().run_id, "run-benchmark");
    EXPECT_EQ(sim.sim().caller().sim_id, "sim-benchmark");
    EXPECT_EQ(sim.sim().caller().env_id, "point-mass");
    // The simulator is also asked for the rgb_array render mode.
    EXPECT_EQ(sim.sim().settings().value("render_mode", ""), "rgb_array");
}

TEST(BenchmarkProtocol, NoTimeMakesNoStepButTheSimulatorIsStillStarted) {
    tarvo_test::ScopedEnv env;
    env.set("TARVO_LOG_LEVEL", "info");
    tarvo_test::ServedReferenceSim sim;
    const std::string address = sim.address();
    // Both a zero and a negative time are tried against the same simulator, and the caller ids are
    // read after each run.
    for (const char* seconds : {"0", "-1"}) {
        const auto outcome = protocol({"--sim-address", address.c_str(), "--running-time-s", seconds});
        EXPECT_EQ(outcome.status, 0) << seconds;
        // At info level only the count line is printed, and it is 0.
        EXPECT_EQ(outcome.err, "0\n") << seconds;
        EXPECT_EQ(sim.sim().caller().run_id, "run-benchmark") << seconds;  // init() came
    }
}

TEST(BenchmarkProtocol, AFailureIsOneErrorLineAndTheCommandEndsNormally) {
    tarvo_test::ScopedEnv env;
    env.set("TARVO_LOG_LEVEL", "info");
    // Gives an address where a connection is refused.
    const tarvo_test::RefusingPort closed;
    const std::string address = closed.address();
    // Nothing listens; no address at all; an episode over (the loop never resets) that fails a step.
    tarvo_test::ServedReferenceSim short_episodes(reference_sim::Json{{"max_steps", 3}});
    const std::string ends = short_episodes.address();
    for (const char* malformed : {address.c_str(), "no-port-here", ends.c_str()}) {
        // Time enough for the short episode to end however slowly the machine runs; each case fails long before.
        const auto outcome = protocol({"--sim-address", malformed, "--running-time-s", "60"});
        EXPECT_EQ(outcome.status, 0) << malformed;
        EXPECT_EQ(outcome.out, "") << malformed;
        // Exactly one line on stderr: the error, with no log lines and no count after it.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        // Without a multiline flag, ^ anchors only at the start, so this checks that the single
        // line is not a step count.
        EXPECT_FALSE(std::regex_search(outcome.err, std::regex("^[0-9]+\n"))) << outcome.err;
    }
}

}  // namespace
