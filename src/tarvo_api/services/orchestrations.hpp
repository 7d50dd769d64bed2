#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::orchestrations {

using Json = pytext::ordered_json;

// What the picker answers: where the orchestration lives and its record
// ({"id", "name", ...} as the platform sent it).
struct Selection {
    std::string organization_id;
    std::string project_id;
    Json orchestration;
};

// The orchestrations of a project.
class Orchestrations {
public:
    explicit Orchestrations(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    // The project's orchestrations, in the platform's order.
    std::vector<Json> list(const std::string& organization_id, const std::string& project_id) const;

    // Asks for an organization, one of its projects, then one of its orchestrations.
    Selection cli_select() const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

}  // namespace tarvo_api::services::orchestrations
