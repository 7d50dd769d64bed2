#include "tarvo_api/services/sims.hpp"

namespace tarvo_api::services::sims {
namespace {

std::string report_path(const std::string& organization_id, const std::string& sim_id,
                        const std::string& implementation_id) {
    return transport::path(
        {"organizations", organization_id, "simulators", sim_id, "implementations", implementation_id, "report"});
}

std::string report_path(const std::string& organization_id, const std::string& sim_id,
                        const std::string& implementation_id, const std::string& job_id) {
    return transport::path({"organizations", organization_id, "simulators", sim_id, "implementations",
                            implementation_id, "report", job_id});
}

Json mapping(const Json& reply, const char* what) {
    if (!reply.is_object()) {
        throw common::APIResponseError(std::string("The platform's answer to ") + what + " is not a JSON object");
    }
    return reply;
}

}  // namespace

std::vector<Simulator> Sims::list(const std::string& organization_id) const {
    return transport::read<std::vector<Simulator>>(
        m_transport->call({.path = transport::path({"organizations", organization_id, "simulators"})}),
        "the simulator list");
}

Json Sims::publish_report_start(const std::string& organization_id, const std::string& sim_id,
                                const std::string& implementation_id, const std::string& dataset_id) const {
    return mapping(m_transport->call({.method = "POST",
                                      .path = report_path(organization_id, sim_id, implementation_id),
                                      .body = Json{{"datasetId", dataset_id}}}),
                   "the report claim");
}

void Sims::publish_report_submit(const std::string& organization_id, const std::string& sim_id,
                                 const std::string& implementation_id, const std::string& job_id,
                                 const Json& body) const {
    m_transport->call(
        {.method = "POST", .path = report_path(organization_id, sim_id, implementation_id, job_id), .body = body});
}

Json Sims::publish_report_status(const std::string& organization_id, const std::string& sim_id,
                                 const std::string& implementation_id, const std::string& job_id) const {
    return mapping(m_transport->call({.path = report_path(organization_id, sim_id, implementation_id, job_id)}),
                   "the report status");
}

}  // namespace tarvo_api::services::sims
