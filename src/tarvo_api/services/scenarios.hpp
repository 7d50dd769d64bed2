#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::scenarios {

using contract::records::Json;
using contract::records::Scenario;

// What a scenario is made of, as it is created or saved.
struct ScenarioFields {
    std::string name;
    std::string simulator_id;
    Json conditions = Json::array();
};

// The scenario a picker chose: organization id, project id, scenario.
using Selection = std::tuple<std::string, std::string, Scenario>;

// A project's scenarios.
class Scenarios {
public:
    explicit Scenarios(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    // The project's scenarios, in the platform's order.
    std::vector<Scenario> list(const std::string& organization_id, const std::string& project_id) const;

    Scenario get(const std::string& organization_id, const std::string& project_id,
                 const std::string& scenario_id) const;

    Scenario create(const std::string& organization_id, const std::string& project_id,
                    const ScenarioFields& fields) const;

    // Replaces the scenario's name, simulator and conditions.
    Scenario update(const std::string& organization_id, const std::string& project_id, const std::string& scenario_id,
                    const ScenarioFields& fields) const;

    // Asks for a project, then for one of its scenarios.
    Selection cli_select() const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

}  // namespace tarvo_api::services::scenarios
