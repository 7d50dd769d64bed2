/*
 * Sends requests to stop and submit training jobs. Before handing the raw JSON back, record checks
 * that the reply names its key member: id for a stop, jobId for a submission. submit builds its
 * body from the caller's options but removes the members that the request path already fixes.
 */
#include "tarvo_api/services/jobs.hpp"

namespace tarvo_api::services::jobs {
namespace {

// Members that the path decides: a job's fields never override them.
constexpr const char* k_path_members[] = {"organizationId", "projectId", "orchestrationId"};

// Only checks that the reply is an object holding the member; the member's value is not inspected,
// so {"jobId": null} passes. The reply is returned unchanged.
Json record(const Json& reply, const char* member, const char* what) {
    if (!reply.is_object() || !reply.contains(member))
        throw common::APIResponseError(std::string("The platform's answer to ") + what + " names no " + member);
    return reply;
}

}  // namespace

Json Jobs::stop(const std::string& job_id) const {
    return record(m_transport->call({.method = "POST", .path = transport::path({"jobs", job_id, "stop"})}), "id",
                  "the stop request");
}

Json Jobs::submit(const std::string& organization_id, const std::string& project_id,
                  const std::string& orchestration_id, const Json& options) const {
    // Options that are not an object, such as null or an array, become {}, so the job is submitted
    // with an empty body.
    Json body = options.is_object() ? options : Json::object();
    // For example, {"epochs":5,"projectId":"x"} becomes {"epochs":5}, and the project comes only
    // from project_id in the path.
    for (const char* member : k_path_members) body.erase(member);
    return record(m_transport->call({.method = "POST",
                                     .path = transport::path({"organizations", organization_id, "projects", project_id,
                                                              "orchestrations", orchestration_id, "jobs"}),
                                     .body = body}),
                  "jobId", "the job submission");
}

}  // namespace tarvo_api::services::jobs
