/*
 * Tests the command tables of the guidance and scenario groups. words() lists a group's
 * subcommands in declaration order. The guidance tests declare one command with a recording entry
 * that stores the values each run passes. They run it through run_commands with scripted input,
 * then compare those values and the prompts printed.
 */
#include "tarvo_cli/cli/guidance/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "support/command_runner.hpp"
#include "tarvo_cli/cli/scenario/commands.hpp"

namespace {

namespace guidance = tarvo_cli::cli::guidance_commands;
namespace scenario = tarvo_cli::cli::scenario_commands;
using tarvo_cli::cli::OptionalText;
using testing::HasSubstr;

// The predicate accepts every subcommand, so none are filtered out.
std::vector<std::string> words(CLI::App& group) {
    std::vector<std::string> out;
    for (const CLI::App* command : group.get_subcommands([](CLI::App*) { return true; }))
        out.push_back(command->get_name());
    return out;
}

TEST(ProjectItemTables, HoldTheirCommandsInOrder) {
    EXPECT_EQ(words(*guidance::cli()), (std::vector<std::string>{"new", "publish", "list"}));
    EXPECT_EQ(words(*scenario::cli()), (std::vector<std::string>{"list", "publish", "edit"}));
    EXPECT_EQ(guidance::cli()->get_description(), "");
}

// Missing options are asked for in the order name, type, location, each with its default. Given
// options are not asked, an empty --name included. The type is passed as typed, so "Goal" is not
// lowercased.
TEST(GuidanceTable, NewTakesItsOptionsOrAsksForTheMissingOnesInOrder) {
    std::vector<std::tuple<std::string, std::string, std::string>> calls;
    const tarvo_test::DeclareCommands group = [&](CLI::App& g) {
        guidance::declare_new(g, tarvo_cli::cli::recording_entry(calls));
    };
    const struct {
        std::vector<const char*> args;
        const char* input;
        std::tuple<std::string, std::string, std::string> values;
        const char* asked;
    } cases[] = {
        {{"new"},
         "\n\n\n",
         {"my-guidance", "constraint", "./"},
         "Name [my-guidance]: \nType (goal, constraint, successCriteria, reward) [constraint]: \nLocation [./]: \n"},
        {{"new", "-n", "A", "-t", "goal", "-l", "x"}, "", {"A", "goal", "x"}, ""},
        {{"new", "--type", "Goal"}, "B\n\n", {"B", "Goal", "./"}, "Name [my-guidance]: B\nLocation [./]: \n"},
        {{"new", "--name", "", "--location=out"},
         "reward\n",
         {"", "reward", "out"},
         "Type (goal, constraint, successCriteria, reward) [constraint]: reward\n"},
    };
    for (const auto& c : cases) {
        calls.clear();
        const auto outcome = tarvo_test::run_commands("guidance", group, c.args, c.input);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // ASSERT stops the case before calls[0] is read if the entry did not run exactly once.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], c.values);
        EXPECT_EQ(outcome.out, c.asked);
    }
}

// The positional path defaults to "./". --path/-p reaches the entry as a separate optional value,
// and an empty string is kept apart from absent.
TEST(GuidanceTable, PublishTakesThePathOptionOverTheArgument) {
    std::vector<std::tuple<std::string, OptionalText>> calls;
    const tarvo_test::DeclareCommands group = [&](CLI::App& g) {
        guidance::declare_publish(g, tarvo_cli::cli::recording_entry(calls));
    };
    const struct {
        std::vector<const char*> args;
        std::string path;
        OptionalText path_option;
    } cases[] = {
        {{"publish"}, "./", std::nullopt},           {{"publish", "a"}, "a", std::nullopt},
        {{"publish", "a", "--path", "b"}, "a", "b"}, {{"publish", "-p", "b"}, "./", "b"},
        {{"publish", "a", "-p", ""}, "a", ""},
    };
    for (const auto& c : cases) {
        calls.clear();
        EXPECT_EQ(tarvo_test::run_commands("guidance", group, c.args).status, 0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], std::make_tuple(c.path, c.path_option));
    }
    // The help must show the command's description and both path help lines.
    const std::string help = tarvo_test::command_help("guidance", group, "publish");
    EXPECT_THAT(help, HasSubstr("Publish a guidance item to a project's guidance library (updates the item with the "
                                "same name and type)"));
    EXPECT_THAT(help, HasSubstr("Path to the guidance item (positional argument)"));
    EXPECT_THAT(help, HasSubstr("Path to the guidance item (option)"));
}

}  // namespace
