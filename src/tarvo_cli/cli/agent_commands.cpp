#include "tarvo_cli/cli/agent_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::agent_commands {

std::shared_ptr<CLI::App> cli() { return make_group("agent"); }

}  // namespace tarvo_cli::cli::agent_commands
