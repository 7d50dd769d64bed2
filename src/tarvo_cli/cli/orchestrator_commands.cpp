#include "tarvo_cli/cli/orchestrator_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::orchestrator_commands {

std::shared_ptr<CLI::App> cli() { return make_group("orchestrator"); }

}  // namespace tarvo_cli::cli::orchestrator_commands
