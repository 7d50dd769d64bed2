/*
 * Guards for work that needs the local compute node. A health probe sends GET /health and accepts
 * only a success status with {"status": "ok"}. require_compute needs both a saved compute state
 * and a healthy node. resolve_local_dataset runs that guard, looks the dataset up on the platform
 * and then checks that it is staged on the cluster of the connected node. Failures the user can
 * act on end the command as exits::Failure with a message.
 */
#include "tarvo_cli/platform/compute_check.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "exits/exits.hpp"
#include "http/http.hpp"
#include "pytext/json.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_cli/platform/portal.hpp"

namespace tarvo_cli::platform::compute_check {
namespace {

constexpr std::string_view k_not_running = "Compute node is not running. Start it with: tarvo compute connect";

}  // namespace

bool _is_compute_healthy(std::string_view node_url, std::chrono::milliseconds timeout) {
    http::Response reply;
    try {
        // A request that never gets an answer counts as unhealthy instead of propagating.
        reply = http::send({.method = "GET", .url = std::string(node_url) + "/health", .timeout = timeout});
    } catch (const http::TransportError&) {
        return false;
    }
    // Only statuses of 400 and above are rejected here; any lower status goes on to the body
    // check.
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
    // Example: {"status":"ok"} is healthy; {"status":"OK"}, {"status":1} or a missing key are not.
    return status != body.end() && status->is_string() && status->get<std::string>() == "ok";
}

void require_compute(std::string_view node_url) {
    // The saved state is checked first, so no request is sent when this machine has no compute
    // connection.
    if (compute::state::load().has_value() && _is_compute_healthy(node_url)) return;
    throw exits::Failure{std::string(k_not_running)};
}

tarvo_api::contract::records::Dataset resolve_local_dataset(std::string_view node_url,
                                                            const tarvo_api::nocode::APINoCode& api,
                                                            const std::string& org_id, const std::string& ref) {
    require_compute(node_url);
    // If the state is absent, an empty object is read, which has no cluster_id.
    const http::Json record = compute::state::load().value_or(http::Json::object());
    tarvo_api::contract::records::Dataset dataset;
    try {
        // Only PortalError becomes a command failure; other errors of the platform client pass
        // through.
        dataset = portal::resolve_dataset(api, org_id, ref);
    } catch (const portal::PortalError& error) {
        throw exits::Failure{error.what()};
    }
    // A state without a cluster compares as absent, as a record without one does.
    const auto connected = record.find("cluster_id");
    // json_str gives the cluster id in text form, so it compares with the dataset's clusterId as a
    // string.
    const std::optional<std::string> connected_cluster =
        connected == record.end() || connected->is_null() ? std::nullopt : std::optional(pytext::json_str(*connected));
    const std::optional<std::string> dataset_cluster =
        dataset.clusterId.empty() ? std::nullopt : std::optional(dataset.clusterId);
    // Example: connected cluster "c1" and a dataset with an empty clusterId compare unequal, and
    // the message reads "lives on cluster None"; when neither has a cluster, the check passes.
    if (connected_cluster != dataset_cluster) {
        throw exits::Failure{"'" + ref + "' lives on cluster " + dataset_cluster.value_or("None") +
                             "; connect that node first."};
    }
    return dataset;
}

}  // namespace tarvo_cli::platform::compute_check
