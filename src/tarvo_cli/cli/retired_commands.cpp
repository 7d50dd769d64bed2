/*
 * Registers no commands: the given application is left unchanged.
 */
#include "tarvo_cli/cli/retired_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::retired_commands {

void register_deprecated(CLI::App& /*cli*/) {}

}  // namespace tarvo_cli::cli::retired_commands
