#include "tarvo_cli/cli/compute_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::compute_commands {

std::shared_ptr<CLI::App> cli() { return make_group("compute"); }

}  // namespace tarvo_cli::cli::compute_commands
