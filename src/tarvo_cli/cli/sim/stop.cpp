/*
 * Stops one sim container by name. With no name given, it stops every running sim one at a time
 * under a spinner and logs a [done/total] counter before each stop.
 */
#include <string>

#include "tarvo_cli/cli/sim/containers_internal.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/containers/docker_engine.hpp"
#include "term/status.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::sim_commands {

namespace docker = tarvo_core::containers::docker;

void stop(const OptionalText& sim_id) {
    if (sim_id) {
        docker::stop(*sim_id);
        return;
    }
    const term::Console& out = console();
    out.log("Getting all sims to stop");
    const std::vector<Json> running = docker::sim_list_running();
    const std::size_t total = running.size();
    {
        // The spinner lives in this block, so it is gone before the final log line is written.
        const term::Status spinner(out, "Stopping all sims");
        std::size_t done = 0;
        for (const Json& record : running) {
            const auto name = record.find("name");
            // Records without a text name are skipped without counting, so the counter can end
            // below the total.
            if (name == record.end() || !name->is_string()) continue;
            const std::string text = name->get<std::string>();
            const std::string counter = "[" + std::to_string(done + 1) + "/" + std::to_string(total) + "]";
            out.log(term::escape(counter) + " stopping " + term::escape(text));
            try {
                docker::stop(text);
            } catch (const tarvo_core::containers::docker_engine::NotFound&) {
                // Removed by another command since the listing: stopped, as asked.
            }
            ++done;
        }
    }
    out.log("Stopped all sims");
}

}  // namespace tarvo_cli::cli::sim_commands
