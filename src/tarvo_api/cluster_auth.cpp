/*
 * Posts the cluster id and controller credential, with signed_in off, to the platform's
 * /cluster-auth/token and returns the reply's access_token; it throws APIResponseError when that
 * token is missing, not text or empty.
 */
#include "tarvo_api/cluster_auth.hpp"

#include "tarvo_api/common.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::cluster_auth {

ClusterToken exchange_cluster_credential(const std::string& api_url, const std::string& cluster_id,
                                         const std::string& controller_credential, std::chrono::milliseconds timeout) {
    transport::Transport transport(api_url);
    const transport::Json reply = transport.call(
        {.method = "POST",
         .path = "/cluster-auth/token",
         .body = transport::Json{{"clusterId", cluster_id}, {"controllerCredential", controller_credential}},
         .timeout = timeout,
         .signed_in = false});
    // For a non-object reply, token is only end() and is never dereferenced, because the check
    // below tests is_object first.
    const auto token = reply.is_object() ? reply.find("access_token") : reply.end();
    if (!reply.is_object() || token == reply.end() || !token->is_string() || token->get<std::string>().empty())
        throw common::APIResponseError("The platform's answer to the cluster credential exchange has no access token");
    return {.access_token = token->get<std::string>()};
}

}  // namespace tarvo_api::cluster_auth
