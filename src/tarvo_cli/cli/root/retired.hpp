#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tarvo_cli::cli::retired_commands {

// Adds the hidden commands that answer retired command words: `skill` (now
// `agent`) and `selector` (now `orchestrator`), each taking any further words
// and options.
void register_deprecated(CLI::App& cli);

// The answers, given the further words as typed: with none, "no such
// command" (status 2); else the new word with the first of them (status 1).
[[noreturn]] void skill_command(const std::vector<std::string>& extra_args);
[[noreturn]] void selector_command(const std::vector<std::string>& extra_args);

}  // namespace tarvo_cli::cli::retired_commands
