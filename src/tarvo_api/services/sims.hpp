#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::sims {

using contract::records::Json;
using contract::records::Simulator;

class Sims {
public:
    explicit Sims(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    // The organization's simulators with their versions.
    std::vector<Simulator> list(const std::string& organization_id) const;

    // The publication report of one build: claim it against a dataset (the
    // claim mapping), submit the analysis or close the claim, and follow it
    // (the status mapping).
    Json publish_report_start(const std::string& organization_id, const std::string& sim_id,
                              const std::string& implementation_id, const std::string& dataset_id) const;
    void publish_report_submit(const std::string& organization_id, const std::string& sim_id,
                               const std::string& implementation_id, const std::string& job_id, const Json& body) const;
    Json publish_report_status(const std::string& organization_id, const std::string& sim_id,
                               const std::string& implementation_id, const std::string& job_id) const;

    // Publishing: the organization's simulator of that name, if any; a new
    // simulator; and a build uploaded as a new implementation of one (the
    // archive streamed from disk), whose answer is a mapping with
    // "simulatorImplementationId", or null when the platform says nothing.
    std::optional<Simulator> get_by_name(const std::string& organization_id, const std::string& name) const;
    Simulator create(const std::string& organization_id, const std::string& name, const std::string& description) const;
    Json create_impl(const std::string& organization_id, const std::string& sim_id, const std::filesystem::path& tar_gz,
                     const std::string& sim_type) const;

    // One simulator with its versions.
    Simulator retrieve(const std::string& organization_id, const std::string& sim_id) const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

// The build an upload's answer names (its "simulatorImplementationId"), empty
// when it names none. Read only where a report follows: the id goes into the
// report's addresses, so one of another kind is an APIResponseError.
std::string implementation_id(const Json& upload);

}  // namespace tarvo_api::services::sims
