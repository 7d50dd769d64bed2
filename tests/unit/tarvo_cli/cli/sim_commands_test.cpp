/*
 * Tests how the sim command group is declared on CLI11, apart from what the commands do. Each
 * declare_* call attaches one subcommand and hands its parsed values, as an args struct, to the
 * callback given. The tests record those structs and run words through run_commands with typed
 * input. Status 0 means the callback ran, 2 a usage error and 1 an abort from end of input.
 * sim::cli() builds the real group, whose order of subcommands and help texts are checked too.
 */
#include "tarvo_cli/cli/sim/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "support/command_runner.hpp"

namespace {

namespace sim = tarvo_cli::cli::sim_commands;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

using Outcome = tarvo_test::CommandOutcome;
using Declare = tarvo_test::DeclareCommands;

// Every command line runs under the "sim" group name, with `input` as standard input.
Outcome run(const Declare& declare, std::vector<const char*> args, std::string input = {}) {
    return tarvo_test::run_commands("sim", declare, std::move(args), std::move(input));
}
std::string help_of(const Declare& declare, const char* word) { return tarvo_test::command_help("sim", declare, word); }

// The group's commands attach in this fixed order. The episode-table limit is checked here as 20,
// the bound the analysis view uses.
TEST(SimTable, AttachesTheCommandsWhoseEntriesExistInTheGroupOrder) {
    const auto group = sim::cli();
    std::vector<std::string> words;
    for (const CLI::App* command : group->get_subcommands([](CLI::App*) { return true; }))
        words.push_back(command->get_name());
    EXPECT_EQ(words, (std::vector<std::string>{"validate", "benchmark", "new", "run", "publish", "assign", "list",
                                               "retrieve", "start", "logs", "stop", "status", "info", "mappings",
                                               "train", "score", "analyze"}));
    EXPECT_EQ(sim::k_max_episode_rows, 20);
}

TEST(SimTable, RunHandsOverItsTextsAndTakesMinusHAsTheHost) {
    std::vector<sim::RunArgs> calls;
    const Declare group = [&](CLI::App& g) { sim::declare_run(g, [&](const sim::RunArgs& a) { calls.push_back(a); }); };
    ASSERT_EQ(run(group, {"run"}).status, 0);
    ASSERT_EQ(run(group, {"run", "proj", "--path", "other", "-h", "127.0.0.1", "--port", "x1", "-e", "[1]"}).status, 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].path, "./");
    EXPECT_EQ(calls[0].path_option, std::nullopt);
    EXPECT_EQ(calls[0].host, "0.0.0.0");
    EXPECT_EQ(calls[0].port, "1337");
    EXPECT_EQ(calls[0].env_init, "{}");
    EXPECT_EQ(calls[1].path, "proj");
    EXPECT_EQ(calls[1].path_option, "other");
    EXPECT_EQ(calls[1].host, "127.0.0.1");
    EXPECT_EQ(calls[1].port, "x1");  // converted by the entry, not the table
    EXPECT_EQ(calls[1].env_init, "[1]");

    const Outcome without_value = run(group, {"run", "-h"});
    EXPECT_EQ(without_value.status, 2);
    EXPECT_THAT(without_value.err, HasSubstr("-h"));
    EXPECT_EQ(calls.size(), 2u);

    const std::string help = help_of(group, "run");
    EXPECT_THAT(help, HasSubstr("Usage: tarvo sim run [OPTIONS] [PATH]\n"));
    EXPECT_THAT(help, HasSubstr("  Try to run the sim situated in the given location\n"));
    EXPECT_THAT(help, HasSubstr("-h, --host TEXT"));
    EXPECT_THAT(help, HasSubstr("Host to run the sim  [default: 0.0.0.0]"));
    EXPECT_THAT(help, HasSubstr("Port to run the sim  [default: 1337]"));
    EXPECT_THAT(help, HasSubstr("  --help"));
    EXPECT_THAT(help, Not(HasSubstr("-h, --help")));
}

// Name, description and location are prompted for only when missing, with the default in brackets.
// An empty answer takes the default, so "\n\nsims\n" gives my-sim, A demo sim, sims. --docker is a
// plain flag with no --no-docker form. End of input at a prompt gives status 1, and no call is
// recorded.
TEST(SimTable, NewAsksForWhatTheCommandLineLeavesOut) {
    std::vector<sim::NewArgs> calls;
    const Declare group = [&](CLI::App& g) { sim::declare_new(g, [&](const sim::NewArgs& a) { calls.push_back(a); }); };

    const Outcome asked = run(group, {"new"}, "\n\nsims\n");
    ASSERT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.out, "Name [my-sim]: \nDescription [A demo sim]: \nLocation [./]: sims\n");

    const Outcome given = run(group, {"new", "-n", "tank", "-d", "Water", "-l", "/tmp/x", "--docker"});
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.out, "");

    const Outcome some = run(group, {"new", "--description", "D"}, "pump\n\n");
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(some.out, "Name [my-sim]: pump\nLocation [./]: \n");

    ASSERT_EQ(calls.size(), 3u);
    const auto as_tuple = [](const sim::NewArgs& a) {
        return std::make_tuple(a.name, a.description, a.location, a.is_docker);
    };
    EXPECT_EQ(as_tuple(calls[0]), std::make_tuple("my-sim", "A demo sim", "sims", false));
    EXPECT_EQ(as_tuple(calls[1]), std::make_tuple("tank", "Water", "/tmp/x", true));
    EXPECT_EQ(as_tuple(calls[2]), std::make_tuple("pump", "D", "./", false));

    EXPECT_EQ(run(group, {"new"}, "").status, 1);  // the end of input aborts
    EXPECT_THAT(run(group, {"new", "-n", "a", "-d", "b", "-l", "c", "--no-docker"}).err,
                EndsWith("Error: No such option: --no-docker\n"));
    EXPECT_EQ(calls.size(), 3u);
}

// Benchmark leaves path, --path and address absent unless given, and samples defaults to 1000.
// Validate runs in Docker by default: is_docker is true until --no-docker. Steps and the log file
// stay absent unless given.
TEST(SimTable, BenchmarkAndValidateHandOverPathsAddressesAndNumbers) {
    std::vector<sim::BenchmarkArgs> benchmarks;
    std::vector<sim::ValidateArgs> validations;
    const Declare group = [&](CLI::App& g) {
        sim::declare_validate(g, [&](const sim::ValidateArgs& a) { validations.push_back(a); });
        sim::declare_benchmark(g, [&](const sim::BenchmarkArgs& a) { benchmarks.push_back(a); });
    };
    ASSERT_EQ(run(group, {"benchmark"}).status, 0);
    ASSERT_EQ(run(group, {"benchmark", "p", "-p", "q", "-a", "h:1", "-s", "5"}).status, 0);
    ASSERT_EQ(benchmarks.size(), 2u);
    EXPECT_EQ(benchmarks[0].path, std::nullopt);
    EXPECT_EQ(benchmarks[0].path_option, std::nullopt);
    EXPECT_EQ(benchmarks[0].address, std::nullopt);
    EXPECT_EQ(benchmarks[0].samples, 1000);
    EXPECT_EQ(benchmarks[1].path, "p");
    EXPECT_EQ(benchmarks[1].path_option, "q");
    EXPECT_EQ(benchmarks[1].address, "h:1");
    EXPECT_EQ(benchmarks[1].samples, 5);

    ASSERT_EQ(run(group, {"validate"}).status, 0);
    ASSERT_EQ(run(group, {"validate", "p", "--path", "q", "--no-docker", "-e", "{\"a\": 1}", "--log-file", "r.md", "-n",
                          "1", "-a", "h:2"})
                  .status,
              0);
    ASSERT_EQ(validations.size(), 2u);
    EXPECT_EQ(validations[0].path, std::nullopt);
    EXPECT_TRUE(validations[0].is_docker);
    EXPECT_EQ(validations[0].env_init, "{}");
    EXPECT_EQ(validations[0].steps, std::nullopt);
    EXPECT_EQ(validations[0].log_file, std::nullopt);
    EXPECT_EQ(validations[1].path, "p");
    EXPECT_EQ(validations[1].path_option, "q");
    EXPECT_EQ(validations[1].address, "h:2");
    EXPECT_FALSE(validations[1].is_docker);
    EXPECT_EQ(validations[1].env_init, "{\"a\": 1}");
    EXPECT_EQ(validations[1].log_file, "r.md");
    EXPECT_EQ(validations[1].steps, 1);
}

// Publish defaults to path "./" and 20 episodes. Here -n is --episodes and -d is --dataset. 500 is
// accepted, as the upper bound is inclusive.
TEST(SimTable, PublishEpisodesAreBoundedAndShortFlagsMeanWhatTheirCommandSays) {
    std::vector<sim::PublishArgs> calls;
    const Declare group = [&](CLI::App& g) {
        sim::declare_publish(g, [&](const sim::PublishArgs& a) { calls.push_back(a); });
    };
    ASSERT_EQ(run(group, {"publish"}).status, 0);
    ASSERT_EQ(run(group, {"publish", "-n", "1", "-d", "pump"}).status, 0);
    ASSERT_EQ(run(group, {"publish", "x", "-p", "y", "-n", "500", "--project", "u", "-e", "{}"}).status, 0);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].path, "./");
    EXPECT_EQ(calls[0].episodes, 20);
    EXPECT_EQ(calls[0].dataset, std::nullopt);
    EXPECT_EQ(calls[1].episodes, 1);
    EXPECT_EQ(calls[1].dataset, "pump");
    EXPECT_EQ(calls[2].path, "x");
    EXPECT_EQ(calls[2].path_option, "y");
    EXPECT_EQ(calls[2].episodes, 500);
    EXPECT_EQ(calls[2].project, "u");
}

// Each bad value ends with status 2 and its message as the last line of standard error. No
// callback runs in any case. Steps must be at least 1, and episodes lie in 1..500. Train requires
// REF. Assign takes no argument, and analyze's --all and --json have no negative forms.
TEST(SimTable, ValuesOutsideTheirTypeOrBoundAreUsageErrorsBeforeTheEntry) {
    bool ran = false;
    const Declare group = [&](CLI::App& g) {
        sim::declare_validate(g, [&](const sim::ValidateArgs&) { ran = true; });
        sim::declare_benchmark(g, [&](const sim::BenchmarkArgs&) { ran = true; });
        sim::declare_publish(g, [&](const sim::PublishArgs&) { ran = true; });
        sim::declare_assign(g, [&] { ran = true; });
        sim::declare_train(g, [&](const sim::TrainArgs&) { ran = true; });
        sim::declare_analyze(g, [&](const sim::AnalyzeArgs&) { ran = true; });
    };
    struct Case {
        std::vector<const char*> args;
        std::string error;
    };
    const Case cases[] = {
        {{"validate", "-n", "0"}, "Invalid value for '--steps': 0 is not in the range x>=1."},
        {{"validate", "--steps", "two"}, "Invalid value for '--steps': 'two' is not a valid integer."},
        {{"publish", "-n", "0"}, "Invalid value for '--episodes': 0 is not in the range 1<=x<=500."},
        {{"publish", "-n", "501"}, "Invalid value for '--episodes': 501 is not in the range 1<=x<=500."},
        {{"benchmark", "-s", "1.5"}, "Invalid value for '--samples': '1.5' is not a valid integer."},
        {{"assign", "extra"}, "Got unexpected extra argument (extra)"},
        {{"train"}, "Missing argument 'REF'."},
        {{"analyze", "d", "--no-all"}, "No such option: --no-all"},
        {{"analyze", "d", "--no-json"}, "No such option: --no-json"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(group, c.args);
        EXPECT_EQ(o.status, 2) << c.error;
        EXPECT_THAT(o.err, EndsWith("Error: " + c.error + "\n"));
    }
    EXPECT_FALSE(ran);
}

TEST(SimTable, PlatformCommandsHandOverTheirFlags) {
    std::vector<bool> lists;
    std::vector<sim::TrainArgs> trains;
    std::vector<sim::AnalyzeArgs> analyses;
    int plain_calls = 0;
    const Declare group = [&](CLI::App& g) {
        sim::declare_assign(g, [&] { ++plain_calls; });
        sim::declare_list(g, [&](bool local) { lists.push_back(local); });
        sim::declare_retrieve(g, [&] { ++plain_calls; });
        sim::declare_train(g, [&](const sim::TrainArgs& a) { trains.push_back(a); });
        sim::declare_score(g, [&] { ++plain_calls; });
        sim::declare_analyze(g, [&](const sim::AnalyzeArgs& a) { analyses.push_back(a); });
    };
    for (const char* word : {"assign", "retrieve", "score"}) ASSERT_EQ(run(group, {word}).status, 0);
    EXPECT_EQ(plain_calls, 3);

    // For --local, the last of --local and --no-local decides.
    for (auto args : {std::vector<const char*>{"list"}, {"list", "--local"}, {"list", "--local", "--no-local"}})
        ASSERT_EQ(run(group, args).status, 0);
    EXPECT_EQ(lists, (std::vector<bool>{false, true, false}));

    for (auto args :
         {std::vector<const char*>{"train", "d"}, {"train", "d", "--gpu", "--name", "s"}, {"train", "d", "--no-gpu"}})
        ASSERT_EQ(run(group, args).status, 0);
    ASSERT_EQ(trains.size(), 3u);
    // GPU stays absent unless --gpu or --no-gpu is given, leaving the entry to ask.
    EXPECT_EQ(trains[0].gpu, std::nullopt);
    EXPECT_EQ(trains[0].name, std::nullopt);
    EXPECT_EQ(trains[1].gpu, true);
    EXPECT_EQ(trains[1].name, "s");
    EXPECT_EQ(trains[2].gpu, false);

    ASSERT_EQ(run(group, {"analyze", "d"}).status, 0);
    ASSERT_EQ(run(group, {"analyze", "d", "--sim", "s", "--episodes", "0,3", "--all", "--cached-only", "--reset",
                          "--export", "out", "--json"})
                  .status,
              0);
    ASSERT_EQ(analyses.size(), 2u);
    EXPECT_EQ(analyses[0].ref, "d");
    // Analyze flags default to false and --export to absent. Each flag sets its own field.
    EXPECT_FALSE(analyses[0].all_episodes || analyses[0].cached_only || analyses[0].reset || analyses[0].as_json);
    EXPECT_EQ(analyses[0].export_, std::nullopt);
    EXPECT_EQ(analyses[1].sim, "s");
    EXPECT_EQ(analyses[1].episodes, "0,3");
    EXPECT_TRUE(analyses[1].all_episodes && analyses[1].cached_only && analyses[1].reset && analyses[1].as_json);
    EXPECT_EQ(analyses[1].export_, "out");
}

// Line breaks and indentation of multi-line help texts survive into the help output. The train GPU
// option names its prompt and shows no default.
TEST(SimTable, MultiLineHelpTextsKeepTheirLines) {
    const Declare group = [](CLI::App& g) {
        sim::declare_list(g, [](bool) {});
        sim::declare_analyze(g, [](const sim::AnalyzeArgs&) {});
        sim::declare_train(g, [](const sim::TrainArgs&) {});
    };
    EXPECT_THAT(help_of(group, "list"),
                HasSubstr("  List all sims under a project\n\n  Optional Args:\n      local (bool, optional): Whether "
                          "to list the local sim images on docker. Defaults to False.\n"));
    EXPECT_THAT(help_of(group, "analyze"),
                HasSubstr("  Analyze a data-driven sim against its dataset: roll it out over\n"
                          "  episodes and report each sensor's error and how each action moves each\n"
                          "  sensor, in the data and in the sim.\n\n"
                          "  The analysis is kept on the compute node and grows: each run adds the\n"));
    const std::string train = help_of(group, "train");
    EXPECT_THAT(train, HasSubstr("GPU acceleration (prompted if omitted)\n"));
    EXPECT_THAT(train, Not(HasSubstr("default")));
}

}  // namespace
