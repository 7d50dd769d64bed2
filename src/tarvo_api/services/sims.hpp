#pragma once

#include <memory>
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

private:
    std::shared_ptr<transport::Transport> m_transport;
};

}  // namespace tarvo_api::services::sims
