#include "tarvo_cli/cli/data_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::data_commands {

std::shared_ptr<CLI::App> cli() { return make_group("data", "Commands for staging and inspecting datasets."); }

}  // namespace tarvo_cli::cli::data_commands
