#pragma once

// Compute clusters: a machine registers itself as one (for an organization,
// or managed by the platform) and, authenticated as that cluster, removes
// its registration again.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::clusters {

using Json = transport::Json;

// A registered cluster; `controllerCredential` is its secret, shown once.
struct Cluster {
    std::string id;
    std::string controllerCredential;
    std::string name;
};
void from_json(const Json& json, Cluster& out);

struct ManagedRegistration {
    // Registers again under this id (the platform keeps it when it can).
    std::optional<std::string> cluster_id = std::nullopt;
    std::vector<std::string> grant_organization_ids = {};
    bool development = false;
};

class Clusters {
public:
    explicit Clusters(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    // A managed cluster (super-admin session); without a name the platform
    // keeps the old one or picks one.
    Cluster register_managed(const std::optional<std::string>& cluster_name,
                             const ManagedRegistration& registration = {}) const;

    // A new cluster of the organization.
    Cluster register_local(const std::string& cluster_name, const std::string& organization_id) const;

    // Removes the registration; the client must be authenticated as the cluster.
    void delete_(const std::string& cluster_id) const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

}  // namespace tarvo_api::services::clusters
