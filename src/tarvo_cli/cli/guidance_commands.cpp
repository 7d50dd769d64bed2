/*
 * Builds the `guidance` command group through the shared group maker.
 */
#include "tarvo_cli/cli/guidance_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::guidance_commands {

std::shared_ptr<CLI::App> cli() { return make_group("guidance"); }

}  // namespace tarvo_cli::cli::guidance_commands
