/*
 * Declares the client for a compute cluster's ML limits. It holds the shared transport and issues
 * a single read per call.
 */
#pragma once

#include <memory>
#include <string>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::ml {

using contract::records::MlLimits;

class Ml {
public:
    explicit Ml(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    // The cluster counts the compute cluster's node accepts.
    MlLimits limits(const std::string& organization_id, const std::string& cluster_id) const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

}  // namespace tarvo_api::services::ml
