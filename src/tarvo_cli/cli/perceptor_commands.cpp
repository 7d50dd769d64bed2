#include "tarvo_cli/cli/perceptor_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::perceptor_commands {

std::shared_ptr<CLI::App> cli() { return make_group("perceptor"); }

}  // namespace tarvo_cli::cli::perceptor_commands
