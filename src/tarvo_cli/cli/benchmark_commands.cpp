/*
 * Builds the `benchmark` group as an empty table with no commands under it.
 */
#include "tarvo_cli/cli/benchmark_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::benchmark_commands {

std::shared_ptr<CLI::App> cli() { return make_group("benchmark"); }

}  // namespace tarvo_cli::cli::benchmark_commands
