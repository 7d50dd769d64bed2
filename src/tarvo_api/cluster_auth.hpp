#pragma once

// A cluster's controller credential traded for an access token, with which a
// client acts as that cluster (APINoCode(url, {.api_key = token})).

#include <chrono>
#include <string>

namespace tarvo_api::cluster_auth {

struct ClusterToken {
    std::string access_token;
};

// APIStatusError 401 when the credential is no longer accepted and 404 when
// the cluster is gone; the client's other errors as for any request. The
// credential travels only in the body, to `api_url` alone.
ClusterToken exchange_cluster_credential(const std::string& api_url, const std::string& cluster_id,
                                         const std::string& controller_credential, std::chrono::milliseconds timeout);

}  // namespace tarvo_api::cluster_auth
