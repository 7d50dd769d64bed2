#pragma once

// The table of a plug-in group (agent, orchestrator, perceptor): one set of
// commands, told apart by the group's data (plugin_internal::Group).

#include <memory>

#include "tarvo_cli/cli/plugins/internal.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::cli::plugin_commands {

using plugin_internal::Group;
using plugin_internal::Word;

// The group's table, its commands in the group's order.
std::shared_ptr<CLI::App> cli(const Group& group);

// Adds the command `word` of `group` to `table`; `group` outlives the table.
void declare(CLI::App& table, const Group& group, Word word);

}  // namespace tarvo_cli::cli::plugin_commands
