/*
 * Wraps the platform's simulator endpoints: listing, look-up by name, creation, retrieval,
 * uploading a build archive as an implementation, and the three-step publication report. Each
 * method builds a percent-encoded address with transport::path, sends one call through the shared
 * Transport, and checks the reply's shape: typed records go through transport::read and free-form
 * answers through mapping(). The report steps run in order. publish_report_start returns the
 * claim, and its jobId then addresses publish_report_submit and every publish_report_status poll.
 * implementation_id takes create_impl's answer and reads from it the build id the report addresses
 * need.
 */
#include "tarvo_api/services/sims.hpp"

#include "tarvo_api/contract/shape.hpp"

namespace tarvo_api::services::sims {
namespace {

// The report collection of one implementation, where a claim is posted against a dataset.
std::string report_path(const std::string& organization_id, const std::string& sim_id,
                        const std::string& implementation_id) {
    return transport::path(
        {"organizations", organization_id, "simulators", sim_id, "implementations", implementation_id, "report"});
}

// The same address with the claim's job id appended, used both to submit and to poll.
std::string report_path(const std::string& organization_id, const std::string& sim_id,
                        const std::string& implementation_id, const std::string& job_id) {
    return transport::path({"organizations", organization_id, "simulators", sim_id, "implementations",
                            implementation_id, "report", job_id});
}

// Passes an object through unchanged. Anything else, null included, becomes an APIResponseError
// naming `what`, so callers that accept null must test for it first.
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
    Json claim = mapping(m_transport->call({.method = "POST",
                                            .path = report_path(organization_id, sim_id, implementation_id),
                                            .body = Json{{"datasetId", dataset_id}}}),
                         "the report claim");
    // Its job goes into the addresses of the submission and of every status poll.
    transport::read_with(claim, "the report claim",
                         [](const Json& answer) { return contract::shape::required_text(answer, "jobId"); });
    // The claim goes back whole once its jobId has proved to be text, and the caller takes the job
    // id from it.
    return claim;
}

void Sims::publish_report_submit(const std::string& organization_id, const std::string& sim_id,
                                 const std::string& implementation_id, const std::string& job_id,
                                 const Json& body) const {
    m_transport->call(
        {.method = "POST", .path = report_path(organization_id, sim_id, implementation_id, job_id), .body = body});
}

Json Sims::publish_report_status(const std::string& organization_id, const std::string& sim_id,
                                 const std::string& implementation_id, const std::string& job_id) const {
    // A body-less reply arrives as null, which mapping refuses, so every poll yields an object.
    return mapping(m_transport->call({.path = report_path(organization_id, sim_id, implementation_id, job_id)}),
                   "the report status");
}

std::optional<Simulator> Sims::get_by_name(const std::string& organization_id, const std::string& name) const {
    const Json reply =
        m_transport->call({.path = transport::path({"organizations", organization_id, "simulators", "by-name", name})});
    // A null reply means no simulator has that name; any other reply must read as a Simulator.
    if (reply.is_null()) return std::nullopt;
    return transport::read<Simulator>(reply, "the simulator look-up");
}

Simulator Sims::create(const std::string& organization_id, const std::string& name,
                       const std::string& description) const {
    return transport::read<Simulator>(
        m_transport->call({.method = "POST",
                           .path = transport::path({"organizations", organization_id, "simulators"}),
                           .body = Json{{"name", name}, {"description", description}}}),
        "the new simulator");
}

Json Sims::create_impl(const std::string& organization_id, const std::string& sim_id,
                       const std::filesystem::path& tar_gz, const std::string& sim_type) const {
    // A large project over a slow link may rightly take long: bounded by a stall, not by its whole time.
    Json reply = m_transport->call(
        {.method = "POST",
         .path = transport::path({"organizations", organization_id, "simulators", sim_id, "implementations"}),
         .timeout = std::chrono::milliseconds(0),
         .form = http::Multipart{.fields = {{"type", sim_type}},
                                 .files = {{.name = "file", .path = tar_gz, .content_type = "application/gzip"}}},
         .stall_timeout = std::chrono::seconds(120)});
    // A reply without a body is passed on as null rather than refused; implementation_id then
    // yields an empty id.
    if (reply.is_null()) return reply;
    return mapping(reply, "the upload");
}

Simulator Sims::retrieve(const std::string& organization_id, const std::string& sim_id) const {
    return transport::read<Simulator>(
        m_transport->call({.path = transport::path({"organizations", organization_id, "simulators", sim_id})}),
        "the simulator");
}

std::string implementation_id(const Json& upload) {
    // Only a non-null answer is read, through read_with, so a wrongly shaped one becomes an
    // APIResponseError about the upload.
    if (upload.is_null()) return {};
    return transport::read_with(upload, "the upload", [](const Json& answer) {
        return contract::shape::text_or_empty(answer, "simulatorImplementationId");
    });
}

}  // namespace tarvo_api::services::sims
