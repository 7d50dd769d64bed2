/*
 * Builds the `cluster` command group as an empty table that requires exactly one command word.
 */
#include "tarvo_cli/cli/cluster_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::cluster_commands {

std::shared_ptr<CLI::App> cli() { return make_group("cluster", "Commands for clustering activities in datasets."); }

}  // namespace tarvo_cli::cli::cluster_commands
