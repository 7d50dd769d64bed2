/*
 * Tests how the cluster command group is declared and parsed. It checks the group's name,
 * description and the order of its five subcommands, and the typed values each declare_* function
 * hands to its entry callback. It also checks which inputs become usage errors (status 2) before
 * any entry runs, and the help text of each subcommand. Each test builds a Declare that registers
 * subcommands with recording lambdas, then runs argument lists through `run` and `help_of`. Both
 * fix the group word to "cluster".
 */
#include "tarvo_cli/cli/cluster/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "support/command_runner.hpp"

namespace {

namespace cluster = tarvo_cli::cli::cluster_commands;
using testing::EndsWith;
using testing::HasSubstr;

using Outcome = tarvo_test::CommandOutcome;
using Declare = tarvo_test::DeclareCommands;

// Runs only the subcommands that `declare` registers, as if typed after "tarvo cluster".
Outcome run(const Declare& declare, std::vector<const char*> args) {
    return tarvo_test::run_commands("cluster", declare, std::move(args));
}
// At the default width of 1000, the long option rows in HelpTexts are expected each on one line.
std::string help_of(const Declare& declare, const char* word, int width = 1000) {
    return tarvo_test::command_help("cluster", declare, word, width);
}

// Uses the real group from cluster::cli(), not a hand-built Declare, so it checks the shipped
// name, description and command order.
TEST(ClusterTable, HoldsItsCommandsInOrderUnderTheirWords) {
    const auto group = cluster::cli();
    EXPECT_EQ(group->get_name(), "cluster");
    EXPECT_EQ(group->get_description(), "Commands for clustering activities in datasets.");
    std::vector<std::string> words;
    // The predicate accepts every subcommand, so all five are listed in the order they were added.
    for (const CLI::App* command : group->get_subcommands([](CLI::App*) { return true; }))
        words.push_back(command->get_name());
    EXPECT_EQ(words, (std::vector<std::string>{"create", "list", "sims", "convert", "delete"}));

    // With no subcommand, the group prints its usage to stdout and still ends with status 0.
    const Outcome alone = tarvo_test::run_group(cluster::cli(), {});
    EXPECT_EQ(alone.status, 0);
    EXPECT_THAT(alone.out, HasSubstr("Usage: tarvo cluster [OPTIONS] COMMAND [ARGS]...\n\n"
                                     "  Commands for clustering activities in datasets.\n"));
}

TEST(ClusterTable, CreateHandsOverItsValuesAsTyped) {
    std::vector<cluster::CreateArgs> calls;
    const Declare group = [&](CLI::App& g) {
        cluster::declare_create(g, [&](const cluster::CreateArgs& args) { calls.push_back(args); });
    };
    // Only the required REF is given, so every option keeps its unset value.
    EXPECT_EQ(run(group, {"create", "sales"}).status, 0);
    // --bounds is a flag and takes no value, so "--n-clusters" after it is read as its own option.
    // "five" is then replaced by the later "--n-clusters=AUTO", and the empty categorical variable
    // is kept as present text.
    EXPECT_EQ(run(group, {"create", "sales", "--bounds", "--n-clusters", "five", "--lens", "spiral",
                          "--categorical-variable", "", "--n-clusters=AUTO"})
                  .status,
              0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ref, "sales");
    EXPECT_FALSE(calls[0].bounds);
    // Left unset, the count, lens and variable stay nullopt rather than taking defaults.
    EXPECT_EQ(calls[0].n_clusters, std::nullopt);
    EXPECT_EQ(calls[0].lens, std::nullopt);
    EXPECT_EQ(calls[0].categorical_variable, std::nullopt);
    // The count is read by the command, the lens is not compared with the three names.
    EXPECT_TRUE(calls[1].bounds);
    // The count is handed over as the text "AUTO", unparsed, and the later of the two values wins.
    EXPECT_EQ(calls[1].n_clusters, "AUTO");
    EXPECT_EQ(calls[1].lens, "spiral");
    EXPECT_EQ(calls[1].categorical_variable, "");
}

TEST(ClusterTable, ListTakesAnOptionalReference) {
    std::vector<cluster::OptionalText> refs;
    const Declare group = [&](CLI::App& g) {
        cluster::declare_list(g, [&](const cluster::OptionalText& ref) { refs.push_back(ref); });
    };
    EXPECT_EQ(run(group, {"list"}).status, 0);
    EXPECT_EQ(run(group, {"list", "sales"}).status, 0);
    // An omitted REF reaches the entry as nullopt, and a given one as its text.
    EXPECT_EQ(refs, (std::vector<cluster::OptionalText>{std::nullopt, "sales"}));
}

TEST(ClusterTable, SimsTakesItsOptionsWithDefaultsAndTheEpisodeRange) {
    std::vector<cluster::SimsArgs> calls;
    const Declare group = [&](CLI::App& g) {
        cluster::declare_sims(g, [&](const cluster::SimsArgs& args) { calls.push_back(args); });
    };
    EXPECT_EQ(run(group, {"sims"}).status, 0);
    // -n is the short form of --episodes, and --no-report turns the report off.
    EXPECT_EQ(run(group, {"sims", "--name", "line", "--gpu", "--project", "p-1", "-n", "500", "--no-report"}).status,
              0);
    // --episodes 1 is the lowest value the 1 to 500 range accepts.
    EXPECT_EQ(run(group, {"sims", "--gpu", "--no-gpu", "--episodes", "1", "--no-report", "--report"}).status, 0);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, std::nullopt);
    // With neither --gpu nor --no-gpu, gpu stays nullopt, so it can be told apart from an explicit
    // false.
    EXPECT_EQ(calls[0].gpu, std::nullopt);
    EXPECT_EQ(calls[0].project, std::nullopt);
    // Untouched, episodes defaults to 20 and report to true.
    EXPECT_EQ(calls[0].episodes, 20);
    EXPECT_TRUE(calls[0].report);
    EXPECT_EQ(calls[1].name, "line");
    EXPECT_EQ(calls[1].gpu, true);
    EXPECT_EQ(calls[1].project, "p-1");
    EXPECT_EQ(calls[1].episodes, 500);
    EXPECT_FALSE(calls[1].report);
    // The last of a pair counts.
    EXPECT_EQ(calls[2].gpu, false);
    EXPECT_EQ(calls[2].episodes, 1);
    EXPECT_TRUE(calls[2].report);
}

TEST(ClusterTable, ConvertAndDeleteTakeTheirOneValue) {
    std::vector<std::string> seen;
    const Declare group = [&](CLI::App& g) {
        cluster::declare_convert(
            g, [&](const cluster::OptionalText& project) { seen.push_back("convert " + project.value_or("(none)")); });
        cluster::declare_delete(g, [&](const std::string& ref) { seen.push_back("delete " + ref); });
    };
    EXPECT_EQ(run(group, {"convert"}).status, 0);
    EXPECT_EQ(run(group, {"convert", "--project", ""}).status, 0);
    EXPECT_EQ(run(group, {"convert", "--project", "p-1"}).status, 0);
    EXPECT_EQ(run(group, {"delete", "sales"}).status, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"convert (none)", "convert ", "convert p-1", "delete sales"}));
}

TEST(ClusterTable, WrongValuesAreUsageErrorsBeforeTheEntry) {
    // Set by any entry; every case below must fail in parsing, before an entry could run.
    bool ran = false;
    const Declare group = [&](CLI::App& g) {
        cluster::declare_create(g, [&](const cluster::CreateArgs&) { ran = true; });
        cluster::declare_sims(g, [&](const cluster::SimsArgs&) { ran = true; });
        cluster::declare_convert(g, [&](const cluster::OptionalText&) { ran = true; });
        cluster::declare_delete(g, [&](const std::string&) { ran = true; });
    };
    const struct {
        std::vector<const char*> args;
        std::string error;
    } cases[] = {
        {{"create"}, "Missing argument 'REF'."},
        {{"delete"}, "Missing argument 'REF'."},
        {{"convert", "p-1"}, "Got unexpected extra argument (p-1)"},
        {{"sims", "-n", "0"}, "Invalid value for '--episodes' / '-n': 0 is not in the range 1<=x<=500."},
        {{"sims", "--episodes", "501"}, "Invalid value for '--episodes' / '-n': 501 is not in the range 1<=x<=500."},
        {{"sims", "-n", "ten"}, "Invalid value for '--episodes' / '-n': 'ten' is not a valid integer."},
    };
    for (const auto& c : cases) {
        const Outcome o = run(group, c.args);
        EXPECT_EQ(o.status, 2) << c.error;
        // The message is matched only at the end of stderr, so usage text may come before it.
        EXPECT_THAT(o.err, EndsWith("Error: " + c.error + "\n"));
    }
    EXPECT_FALSE(ran);
}

TEST(ClusterTable, HelpTexts) {
    const Declare group = [](CLI::App& g) {
        cluster::declare_create(g, [](const cluster::CreateArgs&) {});
        cluster::declare_list(g, [](const cluster::OptionalText&) {});
        cluster::declare_sims(g, [](const cluster::SimsArgs&) {});
        cluster::declare_convert(g, [](const cluster::OptionalText&) {});
        cluster::declare_delete(g, [](const std::string&) {});
    };
    // create, list and sims are compared whole; convert and delete only by their description and
    // first section.
    EXPECT_EQ(help_of(group, "create"),
              "Usage: tarvo cluster create [OPTIONS] REF\n\n"
              "  Cluster activities in a staged dataset.\n\n"
              "Arguments:\n"
              "  REF  Dataset name or uuid\n\n"
              "Options:\n"
              "  --bounds                     Also show each cluster's numeric sensor ranges (min/max)\n"
              "  --n-clusters TEXT            Number of clusters, or 'auto' to detect it (prompted if omitted)\n"
              "  --lens TEXT                  Clustering lens: aggregate, temporal, categorical (prompted if "
              "omitted)\n"
              "  --categorical-variable TEXT  Discrete sensor to group by, for the categorical lens (prompted if "
              "omitted)\n"
              "  --help                       Show this message and exit.\n");
    EXPECT_EQ(help_of(group, "list"),
              "Usage: tarvo cluster list [OPTIONS] [REF]\n\n"
              "  List finished clusterings.\n\n"
              "Arguments:\n"
              "  REF  Dataset name or uuid (default: all)\n\n"
              "Options:\n"
              "  --help  Show this message and exit.\n");
    EXPECT_EQ(help_of(group, "sims"),
              "Usage: tarvo cluster sims [OPTIONS]\n\n"
              "  Train one data-driven sim per cluster of a prior clustering, then make each sim's\n"
              "  simulation report against its cluster's rows.\n\n"
              "Options:\n"
              "  --name TEXT             Base sim name; each sim adds its cluster's label (prompted if omitted)\n"
              "  --gpu / --no-gpu        GPU acceleration (prompted if omitted)\n"
              "  --project TEXT          Use case (uuid) to add the sims to, so their simulation reports appear "
              "in it\n"
              "  -n, --episodes INTEGER  The most episodes of each cluster to analyze for its sim's report\n"
              "  --report / --no-report  Make each trained sim's simulation report\n"
              "  --help                  Show this message and exit.\n");
    EXPECT_THAT(help_of(group, "convert"),
                HasSubstr("  Turn a prior clustering into published scenarios (one per cluster).\n\n"
                          "Options:\n"
                          "  --project TEXT  Uuid of the project (use case) to publish to (picker if omitted)\n"));
    EXPECT_THAT(help_of(group, "delete"),
                HasSubstr("  Remove one cached clustering for a dataset from the connected compute node.\n\n"
                          "Arguments:\n"
                          "  REF  Dataset name or uuid\n"));
}

}  // namespace
