/*
 * Builds the `job` command table with make_group under the word "job"; no commands are added here.
 */
#include "tarvo_cli/cli/job_commands.hpp"

#include "tarvo_cli/cli/command_table.hpp"

namespace tarvo_cli::cli::job_commands {

std::shared_ptr<CLI::App> cli() { return make_group("job"); }

}  // namespace tarvo_cli::cli::job_commands
