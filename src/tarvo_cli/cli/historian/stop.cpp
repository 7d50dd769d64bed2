/*
 * Hands the `historian stop` command to the historian container helpers.
 */
#include "tarvo_cli/cli/historian/internal.hpp"
#include "tarvo_core/containers/docker_historian.hpp"

namespace tarvo_cli::cli::historian_commands {

void stop() { tarvo_core::containers::docker_historian::stop(); }

}  // namespace tarvo_cli::cli::historian_commands
