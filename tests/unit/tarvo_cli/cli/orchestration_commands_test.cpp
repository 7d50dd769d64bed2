/*
 * Checks the orchestration command group. visualize, train and new are declared with recording
 * entries and fed argument lists through run_commands, and each must hand its values on as typed.
 * The texts of cli()'s own table and of train's rendered help are read as users would see them.
 */
#include "tarvo_cli/cli/orchestration/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "support/command_runner.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"

namespace {

namespace orchestration = tarvo_cli::cli::orchestration_commands;
using Declare = tarvo_test::DeclareCommands;
using testing::HasSubstr;

TEST(OrchestrationTable, HandsOverEachCommandsValues) {
    std::vector<std::tuple<std::string>> drawn;
    std::vector<orchestration::TrainArgs> trained;
    std::vector<orchestration::NewArgs> made;
    const Declare group = [&](CLI::App& g) {
        orchestration::declare_visualize(g, tarvo_cli::cli::recording_entry(drawn));
        orchestration::declare_train(g, [&](const orchestration::TrainArgs& a) { trained.push_back(a); });
        orchestration::declare_new(g, [&](const orchestration::NewArgs& a) { made.push_back(a); });
    };
    // Without --json-path, visualize hands on ".".
    EXPECT_EQ(tarvo_test::run_commands("orchestration", group, {"visualize"}).status, 0);
    EXPECT_EQ(tarvo_test::run_commands("orchestration", group, {"visualize", "--json-path", "o.json"}).status, 0);
    EXPECT_EQ(drawn, (std::vector<std::tuple<std::string>>{{"."}, {"o.json"}}));

    // --platform is a bare flag, and an empty --cfg arrives as "", not nullopt.
    EXPECT_EQ(
        tarvo_test::run_commands("orchestration", group, {"train", "--platform", "--orchestration", "o", "--cfg", ""})
            .status,
        0);
    // Options left out of train arrive as nullopt, and the flag as false.
    EXPECT_EQ(tarvo_test::run_commands("orchestration", group, {"train", "--orchestration-json", "w"}).status, 0);
    ASSERT_EQ(trained.size(), 2u);
    EXPECT_TRUE(trained[0].platform);
    EXPECT_EQ(trained[0].orchestration, "o");
    EXPECT_EQ(trained[0].cfg, "");
    EXPECT_FALSE(trained[1].platform);
    EXPECT_EQ(trained[1].orchestration, std::nullopt);
    EXPECT_EQ(trained[1].orchestration_json, "w");
    EXPECT_EQ(trained[1].cfg, std::nullopt);

    // Given options are not asked for; the type is handed on as typed, for the entry to judge.
    EXPECT_EQ(tarvo_test::run_commands("orchestration", group, {"new", "-n", "a", "-t", "Docker", "-l", "b"}).status,
              0);
    // All three of new's values were given on the command line, so it ran once without asking for
    // any.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "a");
    EXPECT_EQ(made[0].type, "Docker");
    EXPECT_EQ(made[0].location, "b");
}

TEST(OrchestrationTable, ShowsItsHelpTexts) {
    const auto group = orchestration::cli();
    EXPECT_EQ(group->get_subcommand("visualize")->get_description(), "Visualizes the orchestration from the json file");
    EXPECT_EQ(group->get_subcommand("new")->get_description(),
              "Create a new orchestration with the given NAME, TYPE, and DESCRIPTION.");
    // train's help is rendered whole through command_help and searched by substring, so wrapping
    // and surrounding text do not matter.
    const std::string train = tarvo_test::command_help(
        "orchestration", [](CLI::App& g) { orchestration::declare_train(g, [](const orchestration::TrainArgs&) {}); },
        "train");
    EXPECT_THAT(train, HasSubstr("Submit the orchestration as a job to the TARVO platform via a connected local "
                                 "compute node"));
    EXPECT_THAT(train, HasSubstr("Path to a platform job config JSON file (optional — see "
                                 "tarvo_compute/tests/integration/fixtures for the schema)"));
}

}  // namespace
