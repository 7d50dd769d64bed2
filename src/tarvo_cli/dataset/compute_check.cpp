/*
 * Decides whether the local compute node can serve a dataset command. It needs a saved connection
 * in the compute state and a `{"status": "ok"}` reply from the node's `/health`. The node's
 * address is COMPUTE_URL unless a ScopedComputeUrl holds an override for its lifetime; the
 * override sits in one process-wide slot guarded by one mutex. resolve_local_dataset adds a
 * further check: the dataset must live on the connected cluster. Each refusal reaches the user as
 * exits::Failure.
 */
#include "tarvo_cli/dataset/compute_check.hpp"

#include <chrono>
#include <mutex>

#include "exits/exits.hpp"
#include "http/http.hpp"
#include "pytext/json.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_cli/dataset/portal.hpp"

namespace tarvo_cli::dataset::compute_check {
namespace {

constexpr std::string_view k_not_running = "Compute node is not running. Start it with: tarvo compute connect";

// Function-local statics, so the mutex and the slot are built on first use, whatever order the
// statics of other files are initialized in.
std::mutex& url_mutex() {
    static std::mutex instance;
    return instance;
}

// An empty slot means COMPUTE_URL is in force.
std::optional<std::string>& url_override() {
    static std::optional<std::string> instance;
    return instance;
}

}  // namespace

std::string compute_url() {
    const std::lock_guard lock(url_mutex());
    return url_override().value_or(std::string(COMPUTE_URL));
}

// The override in force before is kept and put back by the destructor, so scopes restore like a
// stack: an inner scope must end before an outer one for the outer value to return.
ScopedComputeUrl::ScopedComputeUrl(std::string url) {
    const std::lock_guard lock(url_mutex());
    m_previous = std::exchange(url_override(), std::move(url));
}

ScopedComputeUrl::~ScopedComputeUrl() {
    const std::lock_guard lock(url_mutex());
    url_override() = std::move(m_previous);
}

// Health is the only passing case: a transport error, a status of 400 or more, a body that is not
// JSON, or a body whose string `status` is not exactly "ok" all return false; `{"status": "OK"}`
// fails too.
bool _is_compute_healthy(std::chrono::milliseconds timeout) {
    http::Response reply;
    try {
        reply = http::send({.method = "GET", .url = compute_url() + "/health", .timeout = timeout});
    } catch (const http::TransportError&) {
        return false;
    }
    if (reply.status >= 400) return false;
    // A success reply that is not a JSON object is no sign of health.
    http::Json body;
    try {
        body = reply.json();
    } catch (const http::InvalidJson&) {
        return false;
    }
    if (!body.is_object()) return false;
    const auto status = body.find("status");
    return status != body.end() && status->is_string() && status->get<std::string>() == "ok";
}

void require_compute() {
    // load runs first, so no request is sent when this machine is not connected; a damaged state
    // file surfaces from load as StateError rather than this message.
    if (compute::state::load().has_value() && _is_compute_healthy()) return;
    throw exits::Failure{std::string(k_not_running)};
}

tarvo_api::contract::records::Dataset resolve_local_dataset(const tarvo_api::nocode::APINoCode& api,
                                                            const std::string& org_id, const std::string& ref) {
    require_compute();
    // The state is read afresh here; value_or covers a connection forgotten since require_compute,
    // which then compares as having no cluster.
    const http::Json record = compute::state::load().value_or(http::Json::object());
    tarvo_api::contract::records::Dataset dataset;
    try {
        dataset = portal::resolve_dataset(api, org_id, ref);
    } catch (const portal::PortalError& error) {
        throw exits::Failure{error.what()};
    }
    // A state without a cluster compares as absent, as a record without one does.
    const auto connected = record.find("cluster_id");
    // A missing or null `cluster_id` is absent; any other value is turned into text by json_str.
    const std::optional<std::string> connected_cluster =
        connected == record.end() || connected->is_null() ? std::nullopt : std::optional(pytext::json_str(*connected));
    // An empty clusterId is absent too, so a connection without a cluster and a dataset with ""
    // match and pass.
    const std::optional<std::string> dataset_cluster =
        dataset.clusterId.empty() ? std::nullopt : std::optional(dataset.clusterId);
    if (connected_cluster != dataset_cluster) {
        // "None" stands in the message when the dataset has no cluster.
        throw exits::Failure{"'" + ref + "' lives on cluster " + dataset_cluster.value_or("None") +
                             "; connect that node first."};
    }
    return dataset;
}

}  // namespace tarvo_cli::dataset::compute_check
