/*
 * Fetches a cluster's ML limits from its ml-limits path and parses them into MlLimits, labelled
 * "the node limits" in errors.
 */
#include "tarvo_api/services/ml.hpp"

namespace tarvo_api::services::ml {

MlLimits Ml::limits(const std::string& organization_id, const std::string& cluster_id) const {
    return transport::read<MlLimits>(
        m_transport->call(
            {.path = transport::path({"organizations", organization_id, "clusters", cluster_id, "ml-limits"})}),
        "the node limits");
}

}  // namespace tarvo_api::services::ml
