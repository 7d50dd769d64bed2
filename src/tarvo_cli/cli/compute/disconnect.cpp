// `tarvo compute disconnect`: the node's jobs asked to end, the stack
// stopped, the saved connection forgotten; the cluster stays registered.

#include <chrono>

#include "exits/exits.hpp"
#include "http/http.hpp"
#include "tarvo_cli/cli/compute/internal.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "term/status.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::compute_commands {
namespace {

namespace state = tarvo_cli::compute::state;

// The node confirms each job's end and retries before it answers.
constexpr std::chrono::seconds k_shutdown_timeout{180};
constexpr std::chrono::seconds k_shutdown_connect_timeout{10};

void shutdown_warning(const std::string& reason) {
    console().print("[yellow]Failed to shut down active jobs cleanly" + term::escape(reason) + "[/yellow]");
}

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Entries of the answer's "failed": an array's or an object's; nothing else counts.
std::size_t unconfirmed(const Json& answer) {
    const auto failed = answer.find("failed");
    if (failed == answer.end() || !(failed->is_array() || failed->is_object())) return 0;
    return failed->size();
}

}  // namespace

void disconnect() { _disconnect(); }

void _disconnect() {
    const exits::Failure not_connected{"No compute node is connected. Nothing to disconnect.", exits::Channel::red};
    if (!state::load()) throw not_connected;  // nothing to lock: no folder is made
    const files::SavedFileLock connection = hold_the_connection();
    const std::optional<Json> saved = state::load();  // another disconnect may have gone first
    if (!saved) throw not_connected;
    const std::string cluster_id = text_of(saved->value("cluster_id", Json()));

    Json answer;
    {
        const term::Status spinner(console(), "Shutting down active jobs...");
        answer = _shutdown_jobs(std::string(COMPUTE_API_URL));
    }
    if (const std::size_t count = unconfirmed(answer); count > 0)
        console().print("[yellow]" + std::to_string(count) +
                        " job(s) did not confirm shutdown cleanly — check `docker ps --filter label=tarvo.job_id` "
                        "for leftover containers.[/yellow]");

    process::Result down;
    {
        const term::Status spinner(console(), "Stopping compute stack...");
        down = run_to_the_end(compose_command({"down"}));
    }
    if (down.status != 0)
        throw exits::Failure{"Failed to stop compute stack:\n" + term::as_on_screen(down.err), exits::Channel::red};
    state::delete_();
    console().print("[green]Compute node stopped.[/green] Cluster " + term::escape(cluster_id) +
                    " stays registered (offline) and is reused by the next `tarvo compute connect`.");
}

Json _shutdown_jobs(const std::string& base_url) {
    // No credential: the node's interface takes this request without one.
    http::Request request{.method = "POST",
                          .url = base_url + "/jobs/shutdown",
                          .timeout = k_shutdown_timeout,
                          .connect_timeout = k_shutdown_connect_timeout};
    http::Response reply;
    try {
        reply = http::send(request);
    } catch (const http::TransportError& error) {
        // A node that is not running at all has no jobs to end.
        if (error.kind() != http::TransportError::Kind::connect_failed)
            shutdown_warning(std::string(": ") + error.what());
        return Json::object();
    } catch (const http::Error& error) {
        shutdown_warning(std::string(": ") + error.what());
        return Json::object();
    }
    if (reply.status != 200) {
        shutdown_warning(" (" + std::to_string(reply.status) + "): " + reply.body);
        return Json::object();
    }
    try {
        Json answer = reply.json();
        if (answer.is_object()) return answer;
    } catch (const http::Error&) {
    }
    shutdown_warning(": the compute node's answer is not a JSON object.");
    return Json::object();
}

}  // namespace tarvo_cli::cli::compute_commands
