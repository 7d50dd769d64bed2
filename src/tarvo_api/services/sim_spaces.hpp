#pragma once

// The spaces and mappings the platform recorded for a simulator when it was
// validated: what a mock of the simulator is built from.

#include <memory>
#include <string>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::sim_spaces {

using contract::records::Json;

class SimSpaces {
public:
    explicit SimSpaces(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    // {"sensor_space": {"space", "mappings"}, "action_space": {"space", "mappings"}}
    // as recorded; null when the platform has recorded none.
    Json get(const std::string& organization_id, const std::string& sim_id) const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

}  // namespace tarvo_api::services::sim_spaces
