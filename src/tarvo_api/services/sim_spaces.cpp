/*
 * Fetches what the platform recorded for one simulator's spaces, passing on a JSON object or null
 * exactly as sent.
 */
#include "tarvo_api/services/sim_spaces.hpp"

#include "tarvo_api/common.hpp"

namespace tarvo_api::services::sim_spaces {

Json SimSpaces::get(const std::string& organization_id, const std::string& sim_id) const {
    Json reply = m_transport->call(
        {.path = transport::path({"organizations", organization_id, "simulators", sim_id, "spaces"})});
    // Null means nothing is recorded and is returned as it is; an array, string or number is
    // refused.
    if (!reply.is_null() && !reply.is_object())
        throw common::APIResponseError("The platform's answer to the sim's spaces is not what tarvo expects");
    return reply;
}

}  // namespace tarvo_api::services::sim_spaces
