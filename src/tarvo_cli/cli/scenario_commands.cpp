/*
 * Builds the scenario group from its word alone, declaring no commands in it.
 */
#include "tarvo_cli/cli/scenario_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::scenario_commands {

std::shared_ptr<CLI::App> cli() { return make_group("scenario"); }

}  // namespace tarvo_cli::cli::scenario_commands
