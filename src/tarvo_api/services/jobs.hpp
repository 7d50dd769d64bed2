#pragma once

#include <memory>
#include <string>

#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::jobs {

using Json = pytext::ordered_json;

// Training jobs on the platform.
class Jobs {
public:
    explicit Jobs(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    // Asks the platform to stop the job; its record ({"id", "status", ...}).
    Json stop(const std::string& job_id) const;

    // Starts a training job of the orchestration; {"jobId", ...}. `options`
    // (an object) are the job's fields, sent as they are, except members that
    // would name another organization, project or orchestration.
    Json submit(const std::string& organization_id, const std::string& project_id, const std::string& orchestration_id,
                const Json& options) const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

}  // namespace tarvo_api::services::jobs
