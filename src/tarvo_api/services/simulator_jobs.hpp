#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::simulator_jobs {

using contract::records::FanOut;
using contract::records::Json;
using contract::records::SimulatorJob;
using contract::records::SubmittedJob;

// Each is sent only when given.
struct SubmitArgs {
    std::optional<std::string> dataset_uuid = std::nullopt;
    std::optional<Json> params = std::nullopt;
    std::optional<std::string> simulator_uuid = std::nullopt;
    std::optional<std::string> simulator_name = std::nullopt;
};

// Each narrows the listing only when given.
struct ListArgs {
    std::optional<std::string> operation = std::nullopt;
    std::optional<std::string> status = std::nullopt;
    std::optional<std::string> dataset_uuid = std::nullopt;
};

// The ML operations the platform runs on the compute node, as jobs.
class SimulatorJobs {
public:
    explicit SimulatorJobs(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    // APIStatusError when the platform refuses (its `code` says why).
    SubmittedJob submit(const std::string& organization_id, const std::string& operation,
                        const SubmitArgs& args = {}) const;
    SimulatorJob get(const std::string& organization_id, const std::string& job_id) const;
    // Newest first.
    std::vector<SimulatorJob> list(const std::string& organization_id, const ListArgs& args = {}) const;
    // Publishes the scenarios a finished "cluster_convert" job projected into
    // the project: the answer as sent, {"created": [{"name", "id"}...], "skipped": [...]}.
    Json publish_scenarios(const std::string& organization_id, const std::string& job_id,
                           const std::string& project_id) const;

    // submit(), for an operation the platform fans out into one job per cluster ("cluster_sims").
    FanOut submit_fan_out(const std::string& organization_id, const std::string& operation,
                          const SubmitArgs& args = {}) const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

}  // namespace tarvo_api::services::simulator_jobs
