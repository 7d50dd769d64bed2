#pragma once

// Runs commands of a command table in this process, as `tarvo` would, with
// both standard streams captured: for the tests of a group's table (its
// words, options, conversions, usage errors and help texts).
//
//   const auto outcome = tarvo_test::run_commands("data", data::declare_stage, {"stage", "a.csv"});
//   EXPECT_EQ(outcome.status, 0);
//
// Header-only: it needs the command layer, which only the unit tests link.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "support/term_capture.hpp"
#include "tarvo_cli/app/app.hpp"
#include "tarvo_cli/app/help.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"
#include "term/renderable.hpp"

namespace tarvo_test {

struct CommandOutcome {
    int status;
    std::string out;
    std::string err;
};

// What a group's declare_<word> functions do: add commands to the group.
using DeclareCommands = std::function<void(CLI::App& group)>;

// Runs `tarvo <group> ARGS...` over `group` (fresh each time: a table is parsed once),
// with `input` as what the user types.
inline CommandOutcome run_group(std::shared_ptr<CLI::App> group, std::vector<const char*> args,
                                std::string input = {}) {
    auto root = tarvo_cli::cli::make_group("tarvo");
    std::vector<const char*> argv = {"tarvo", group->get_name().c_str()};
    root->add_subcommand(group);
    argv.insert(argv.end(), args.begin(), args.end());
    const CapturedStandardStreams streams(std::move(input));
    const int status = tarvo_cli::app::run(*root, static_cast<int>(argv.size()), argv.data());
    return {status, streams.out(), streams.err()};
}

// The same over a group named `group` holding only the commands `declare` adds.
inline CommandOutcome run_commands(const std::string& group, const DeclareCommands& declare,
                                   std::vector<const char*> args, std::string input = {}) {
    auto commands = tarvo_cli::cli::make_group(group);
    declare(*commands);
    return run_group(std::move(commands), std::move(args), std::move(input));
}

// The help screen of `tarvo <group> <word>`, `width` cells wide.
inline std::string command_help(const std::string& group, const DeclareCommands& declare, const char* word,
                                int width = 1000) {
    auto root = tarvo_cli::cli::make_group("tarvo");
    auto commands = tarvo_cli::cli::make_group(group);
    declare(*commands);
    root->add_subcommand(commands);
    return tarvo_cli::app::help_screen(*commands->get_subcommand(word), width);
}

// A table or panel as printed on an 80-cell plain terminal.
inline std::string rendered(const term::Renderable& renderable) {
    CapturedTerminal terminal({.width = 80});
    terminal.console.print(renderable);
    return terminal.text();
}

}  // namespace tarvo_test
