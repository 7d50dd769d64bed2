#pragma once

// The local compute node's address, its health probe, and the guards that
// commands put in front of work that needs the node.

#include <chrono>
#include <string>
#include <string_view>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/nocode.hpp"

namespace tarvo_cli::platform::compute_check {

// Where the node listens: loopback, port 8000, no trailing slash. Request
// paths ("/health", "/ml/...") are appended to it.
inline constexpr std::string_view COMPUTE_URL = "http://localhost:8000";

// Every call below that talks to the node is handed its address (`node_url`,
// a base like COMPUTE_URL): commands hand in COMPUTE_URL, tests a fake node's.

// How long the health probe waits for the node's answer.
inline constexpr std::chrono::milliseconds k_health_timeout{5000};

// Whether the node answers GET /health within `timeout` with a success status
// and a JSON object whose "status" is "ok". Never throws for a failed request.
bool _is_compute_healthy(std::string_view node_url, std::chrono::milliseconds timeout = k_health_timeout);

// Returns when this machine has a compute connection and the node is healthy;
// otherwise logs the pointer to `tarvo compute connect` and ends the command (status 1).
void require_compute(std::string_view node_url);

// The platform's record of the dataset named or identified by `ref`, which
// must be staged on the cluster of the node connected now. Runs the guard
// first; a failed look-up or another cluster is logged and ends the command
// (status 1). Errors of the platform client pass through.
tarvo_api::contract::records::Dataset resolve_local_dataset(std::string_view node_url,
                                                            const tarvo_api::nocode::APINoCode& api,
                                                            const std::string& org_id, const std::string& ref);

}  // namespace tarvo_cli::platform::compute_check
