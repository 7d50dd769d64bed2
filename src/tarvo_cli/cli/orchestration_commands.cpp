/*
 * Builds the `orchestration` group table through make_group; no commands are added here.
 */
#include "tarvo_cli/cli/orchestration_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::orchestration_commands {

std::shared_ptr<CLI::App> cli() { return make_group("orchestration"); }

}  // namespace tarvo_cli::cli::orchestration_commands
