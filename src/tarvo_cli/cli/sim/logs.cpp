/*
 * Hands `sim logs` straight to the engine's sim_logs, passing the id and whether to stream.
 */
#include "tarvo_cli/cli/sim/containers_internal.hpp"
#include "tarvo_core/containers/docker.hpp"

namespace tarvo_cli::cli::sim_commands {

void logs(const std::string& sim_id, bool stream) { tarvo_core::containers::docker::sim_logs(sim_id, stream); }

}  // namespace tarvo_cli::cli::sim_commands
