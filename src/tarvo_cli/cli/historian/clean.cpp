/*
 * Hands the `historian clean` command to the historian container helpers.
 */
#include "tarvo_cli/cli/historian/internal.hpp"
#include "tarvo_core/containers/docker_historian.hpp"

namespace tarvo_cli::cli::historian_commands {

void clean() { tarvo_core::containers::docker_historian::clean(); }

}  // namespace tarvo_cli::cli::historian_commands
