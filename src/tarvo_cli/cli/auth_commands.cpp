/*
 * Adds no root-level commands: register_commands leaves the given application unchanged.
 */
#include "tarvo_cli/cli/auth_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::auth_commands {

void register_commands(CLI::App& /*cli*/) {}

}  // namespace tarvo_cli::cli::auth_commands
