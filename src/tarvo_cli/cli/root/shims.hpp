#pragma once

// Answers for command words users learned from earlier releases: an error
// panel that reads like any other usage error, and the guards that end the
// command with it.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "term/console.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::shims {

// Standard error, where every panel of these guards goes.
const term::Console& console();

// The agent words that moved to the orchestration group.
const std::set<std::string, std::less<>>& AGENT_ORCHESTRATION_SUBCOMMANDS();

// A red-bordered panel titled "Error" holding `message` (styled text; typed words
// go in as plain spans or escaped). The root prints a Failure on the panel channel with it.
void error_panel(const term::Text& message);

// `old_keyword` is now `new_keyword`: ends the command with a Failure that says so and
// what to type, an error panel (status 1).
[[noreturn]] void warn_deprecated(std::string_view old_keyword, std::string_view new_keyword,
                                  std::string_view ctx_subcommand = {});

// The word alone is no command: says so as for any unknown word, then exits with status 2.
[[noreturn]] void warn_no_such_command(std::string_view keyword);

// Points "train" and "visualize" of the agent group to the orchestration group: a
// Failure shown as an error panel (status 1); any other word, or none, passes.
void check_agent_subcommand(const std::optional<std::string>& subcommand);

}  // namespace tarvo_cli::cli::shims
