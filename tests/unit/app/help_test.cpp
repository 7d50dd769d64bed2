/*
 * Checks the help screen that help_screen renders for a command group or one command at a given
 * width: how each subcommand's description becomes a one-line summary under "Commands:", and how
 * long description and option lines wrap. Each case builds a fresh group with make_group, adds a
 * subcommand, renders it at width 60 and compares the exact text.
 */
#include "tarvo_cli/app/help.hpp"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>

#include "tarvo_cli/cli/kit/command_table.hpp"

namespace {

// The lines under "Commands:" of a help screen.
std::string commands_section(const std::string& screen) {
    // "Commands:\n" is 10 characters, so the substring starts on the first listed line; with no
    // such header the result is empty, which makes the comparison fail rather than throw.
    const std::size_t at = screen.find("Commands:\n");
    return at == std::string::npos ? std::string() : screen.substr(at + 10);
}

// The expected strings fix the rules: only the first paragraph counts; a description that is one
// line wraps whole under the summary column (7 spaces in); one whose first sentence fits shows
// just that sentence; otherwise the text is cut at a word boundary and ends with an ellipsis.
TEST(HelpScreen, AGroupListsEachCommandBySummaryNeverASentenceBrokenOff) {
    struct Case {
        const char* name;
        const char* description;
        std::string listed;
    };
    const Case cases[] = {
        {"one line", "List the jobs.\n\nThe jobs of the connected node, newest first.", "  run  List the jobs.\n"},
        {"one long line wraps whole", "Remove one cached clustering for a dataset from the connected compute node.",
         "  run  Remove one cached clustering for a dataset from the\n"
         "       connected compute node.\n"},
        {"first sentence fits", "Stop the node. Its registration is kept so staged data stays\nreachable.",
         "  run  Stop the node.\n"},
        {"cut at a word",
         "Roll a sim out over episodes and report each sensor's error and each action's\neffect on it.",
         "  run  Roll a sim out over episodes and report each…\n"},
        {"a long first sentence is cut too",
         "Roll a sim out over episodes and report each sensor's error and each action's\neffect on it. Then "
         "stop.",
         "  run  Roll a sim out over episodes and report each…\n"},
    };
    for (const Case& c : cases) {
        auto group = tarvo_cli::cli::make_group("tarvo");
        group->add_subcommand("run", c.description);
        // A fresh group per case keeps earlier subcommands out of the listing; the case name
        // labels any failure.
        EXPECT_EQ(commands_section(tarvo_cli::app::help_screen(*group, 60)), c.listed) << c.name;
    }
}

// A wrapped continuation takes the indent of the line it came from, not the block's: the 4-space
// "count" line continues 6 spaces in, and the option help line that starts 2 spaces in continues
// at column 17 instead of 15.
TEST(HelpScreen, WrappedLinesKeepTheIndentOfTheirLine) {
    auto group = tarvo_cli::cli::make_group("tarvo");
    CLI::App* command = group->add_subcommand(
        "run",
        "Runs it.\n\nArgs:\n    count (int, optional): How many times to run it, one after another. Defaults to 10.");
    std::string seed;
    command->add_option("--seed", seed,
                        "The first seed.\n  Each run after the first takes the next seed, so no two runs are alike.");
    EXPECT_EQ(tarvo_cli::app::help_screen(*command, 60),
              "Usage: tarvo run [OPTIONS]\n"
              "\n"
              "  Runs it.\n"
              "\n"
              "  Args:\n"
              "      count (int, optional): How many times to run it, one\n"
              "      after another. Defaults to 10.\n"
              "\n"
              "Options:\n"
              "  --seed TEXT  The first seed.\n"
              "                 Each run after the first takes the next\n"
              "                 seed, so no two runs are alike.\n"
              "  --help       Show this message and exit.\n");
}

}  // namespace
