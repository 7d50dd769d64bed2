/*
 * Builds the `historian` command group through the shared group maker.
 */
#include "tarvo_cli/cli/historian_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::historian_commands {

std::shared_ptr<CLI::App> cli() { return make_group("historian"); }

}  // namespace tarvo_cli::cli::historian_commands
