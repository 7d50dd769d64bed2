/*
 * Submits, looks up, lists and publishes the results of the platform's simulator jobs for one
 * organization. submit and submit_fan_out post the same body built from SubmitArgs and differ only
 * in the record they read back. get reads a SimulatorJob and then rewrites its status as text, and
 * list turns ListArgs into query parameters. Every reply is checked through transport::read or
 * read_with except publish_scenarios, whose answer is returned as sent.
 */
#include "tarvo_api/services/simulator_jobs.hpp"

#include "tarvo_api/contract/shape.hpp"

namespace tarvo_api::services::simulator_jobs {

namespace {

// The body always holds the operation and adds each optional argument only when it is set, so a
// submission with empty SubmitArgs sends just {"operation": ...}.
Json submission(const std::string& operation, const SubmitArgs& args) {
    Json body = {{"operation", operation}};
    if (args.dataset_uuid) body["datasetUuid"] = *args.dataset_uuid;
    if (args.params) body["params"] = *args.params;
    if (args.simulator_uuid) body["simulatorUuid"] = *args.simulator_uuid;
    if (args.simulator_name) body["simulatorName"] = *args.simulator_name;
    return body;
}

// The platform's answer to one submission.
Json post_submission(transport::Transport& platform, const std::string& organization_id, const std::string& operation,
                     const SubmitArgs& args) {
    return platform.call({.method = "POST",
                          .path = transport::path({"organizations", organization_id, "simulator-jobs"}),
                          .body = submission(operation, args)});
}

}  // namespace

SubmittedJob SimulatorJobs::submit(const std::string& organization_id, const std::string& operation,
                                   const SubmitArgs& args) const {
    return transport::read<SubmittedJob>(post_submission(*m_transport, organization_id, operation, args),
                                         "the job submission");
}

// Sends the same post as submit(); only the record read from the answer differs.
FanOut SimulatorJobs::submit_fan_out(const std::string& organization_id, const std::string& operation,
                                     const SubmitArgs& args) const {
    return transport::read<FanOut>(post_submission(*m_transport, organization_id, operation, args),
                                   "the job submission");
}

SimulatorJob SimulatorJobs::get(const std::string& organization_id, const std::string& job_id) const {
    const Json reply =
        m_transport->call({.path = transport::path({"organizations", organization_id, "simulator-jobs", job_id})});
    // The generic reader fills every field first, and the status is then replaced by status_text's
    // reading of the raw reply.
    return transport::read_with(reply, "the job look-up", [](const Json& json) {
        SimulatorJob job = contract::shape::read<SimulatorJob>(json);
        // Every wait on a job goes by this status: text, or an enumeration holding its text, never a number's
        // JSON text, or the wait would go on to its time-out.
        job.status = contract::shape::status_text(json, "status");
        return job;
    });
}

std::vector<SimulatorJob> SimulatorJobs::list(const std::string& organization_id, const ListArgs& args) const {
    // Parameters go out in the order operation, status, datasetUuid, each only when set, so empty
    // ListArgs list the organization's jobs unfiltered.
    transport::Query query;
    if (args.operation) query.emplace_back("operation", *args.operation);
    if (args.status) query.emplace_back("status", *args.status);
    if (args.dataset_uuid) query.emplace_back("datasetUuid", *args.dataset_uuid);
    return transport::read<std::vector<SimulatorJob>>(
        m_transport->call(
            {.path = transport::path({"organizations", organization_id, "simulator-jobs"}), .query = query}),
        "the job list");
}

Json SimulatorJobs::publish_scenarios(const std::string& organization_id, const std::string& job_id,
                                      const std::string& project_id) const {
    // The answer is neither checked nor reshaped; a reply without a body comes back as null.
    return m_transport->call(
        {.method = "POST",
         .path = transport::path({"organizations", organization_id, "simulator-jobs", job_id, "publish-scenarios"}),
         .body = Json{{"projectId", project_id}}});
}

}  // namespace tarvo_api::services::simulator_jobs
