#include "tarvo_cli/cli/sim_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::sim_commands {

std::shared_ptr<CLI::App> cli() { return make_group("sim"); }

}  // namespace tarvo_cli::cli::sim_commands
