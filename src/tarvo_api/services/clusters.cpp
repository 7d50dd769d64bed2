/*
 * Registers compute clusters and removes them, each operation being one request through the shared
 * transport. Registration answers are read into Cluster, and a shape fault there is named as "the
 * cluster registration".
 */
#include "tarvo_api/services/clusters.hpp"

#include "tarvo_api/contract/shape.hpp"

namespace tarvo_api::services::clusters {
using contract::shape::required_text;

void from_json(const Json& json, Cluster& out) {
    // id and controllerCredential must be non-empty text or the answer is a WrongShape; name is
    // lenient, and anything but text there (absent, null, a number) reads as empty.
    if (!json.is_object()) throw contract::shape::WrongShape("is not an object");
    const auto name = json.find("name");
    out = {.id = required_text(json, "id"),
           .controllerCredential = required_text(json, "controllerCredential"),
           .name = name != json.end() && name->is_string() ? name->get<std::string>() : ""};
}

Cluster Clusters::register_managed(const std::optional<std::string>& cluster_name,
                                   const ManagedRegistration& registration) const {
    Json body = Json::object();
    // Unset optional members are left out of the body so the platform decides; the grant list and
    // the development flag are always sent, an empty list as [].
    if (cluster_name) body["name"] = *cluster_name;
    if (registration.cluster_id) body["clusterId"] = *registration.cluster_id;
    body["grantOrganizationIds"] = registration.grant_organization_ids;
    body["development"] = registration.development;
    return transport::read<Cluster>(
        m_transport->call({.method = "POST", .path = transport::path({"clusters", "managed"}), .body = body}),
        "the cluster registration");
}

Cluster Clusters::register_local(const std::string& cluster_name, const std::string& organization_id) const {
    return transport::read<Cluster>(
        m_transport->call({.method = "POST",
                           .path = transport::path({"organizations", organization_id, "clusters"}),
                           .body = Json{{"name", cluster_name}}}),
        "the cluster registration");
}

void Clusters::delete_(const std::string& cluster_id) const {
    // Whatever the platform answers is dropped; only a failure thrown by call() reaches the
    // caller.
    m_transport->call({.method = "DELETE", .path = transport::path({"clusters", cluster_id})});
}

}  // namespace tarvo_api::services::clusters
