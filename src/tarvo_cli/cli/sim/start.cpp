#include "tarvo_cli/cli/sim/containers_internal.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {

namespace docker = tarvo_core::containers::docker;

void start(const std::string& sim_container, bool enable_historian, bool stream, bool show_name) {
    const std::string id = docker::sim_start(sim_container, enable_historian, !show_name);
    if (stream) {
        // The container just started: the name given is its image, which no container is called.
        docker::sim_logs(id, true);
        return;
    }
    console().print(term::escape(id));
}

}  // namespace tarvo_cli::cli::sim_commands
