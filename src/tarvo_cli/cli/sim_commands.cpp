/*
 * Builds the `sim` command group and attaches the container commands to it.
 */
#include "tarvo_cli/cli/sim_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"
#include "tarvo_cli/cli/sim_containers.hpp"

namespace tarvo_cli::cli::sim_commands {

std::shared_ptr<CLI::App> cli() {
    auto group = make_group("sim");
    attach_container_commands(*group);
    return group;
}

}  // namespace tarvo_cli::cli::sim_commands
