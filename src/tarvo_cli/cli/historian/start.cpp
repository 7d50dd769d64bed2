/*
 * Starts the historian stack: first the EMQX broker, then reads the broker's container
 * information, then starts the sink with the broker's moniker and an output folder. Finally it
 * prints the status table. Progress is logged under a spinner. Any exception is logged in red with
 * its kind and raised again.
 */
#include <filesystem>
#include <stdexcept>

#include "tarvo_cli/cli/historian/internal.hpp"
#include "tarvo_cli/cli/kit/error_kind.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/containers/docker_historian.hpp"
#include "term/status.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::historian_commands {
namespace {

namespace docker = tarvo_core::containers::docker;
namespace docker_historian = tarvo_core::containers::docker_historian;

// Throws `std::out_of_range` when the broker's information has no moniker, or when the moniker is
// not a string, so the sink is never started without a broker address.
std::string broker_moniker(const Json& info) {
    const auto found = info.find("moniker");
    if (found == info.end() || !found->is_string())
        throw std::out_of_range("the broker's container information has no 'moniker'");
    return found->get<std::string>();
}

}  // namespace

void start(const std::optional<std::string>& output_path) {
    const term::Console& out = console();
    // The spinner lives for the whole body, so it stays on screen through every step and through
    // the error path.
    const term::Status spinner(out, "Initializing Historian");
    try {
        out.log("Creating EMQX");
        docker_historian::start_emqx();
        out.log("Getting info for EMQX");
        // The sink reaches the broker from its own container.
        const Json emqx = docker::get_info_container(docker_historian::CONTAINER_EMQX_NAME, true);
        // An absent path falls back to the current working folder; an empty path that was passed
        // explicitly is kept as it is.
        std::string output = output_path.value_or("");
        if (!output_path) {
            out.log("No output path is specified, using current directory");
            output = std::filesystem::current_path().string();
        }
        out.log("Starting the Historian Sink");
        docker_historian::start_historian(output, broker_moniker(emqx));
        out.log("Created the containers.");
        // Called with its defaults, `status` prints the table and returns nothing.
        status();
    } catch (const std::exception& error) {
        // Shown, then raised again: the command fails, and the broker started stays.
        out.log("[red]Error (" + term::escape(error_kind(error)) + "): " + term::escape(error.what()) + "[/red]");
        // Rethrowing keeps the original exception type for the caller.
        throw;
    }
}

}  // namespace tarvo_cli::cli::historian_commands
