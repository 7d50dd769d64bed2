/*
 * Declares the project clients. Simulators handles a project's simulator links. Projects lists and
 * picks projects and also serves as the hub for the per-project clients: simulators,
 * orchestrations, guidance, scenarios and the three plug-in kinds, all sharing one transport.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/services/guidance.hpp"
#include "tarvo_api/services/orchestrations.hpp"
#include "tarvo_api/services/plugins.hpp"
#include "tarvo_api/services/scenarios.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::projects {

using contract::records::Project;
using contract::records::ProjectSimulators;

// The simulators a project (use case) holds.
class Simulators {
public:
    explicit Simulators(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    ProjectSimulators list(const std::string& organization_id, const std::string& project_id) const;

    // Adds the simulator to the project; linking it twice is no error.
    void link(const std::string& organization_id, const std::string& project_id, const std::string& sim_id) const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

class Projects {
public:
    // Each member receives a copy of the shared pointer before m_transport takes the moved one.
    // Members initialise in declaration order and m_transport is declared last, so the move
    // happens only after every copy; declaring it earlier would hand the other members an empty
    // pointer.
    explicit Projects(std::shared_ptr<transport::Transport> transport)
        : simulators(transport),
          orchestrations(transport),
          guidance(transport),
          scenarios(transport),
          agents(transport, "agents", "agent"),
          orchestrators(transport, "orchestrators", "orchestrator"),
          perceptors(transport, "perceptors", "perceptor"),
          m_transport(std::move(transport)) {}

    std::vector<Project> list(const std::string& organization_id) const;

    // Asks for an organization, then for one of its projects.
    Project cli_select() const;

    Simulators simulators;
    orchestrations::Orchestrations orchestrations;
    services::guidance::Guidance guidance;
    services::scenarios::Scenarios scenarios;
    // The three plug-in clients differ only in the path segment and menu noun passed to them in
    // the constructor.
    plugins::Plugins agents;
    plugins::Plugins orchestrators;
    plugins::Plugins perceptors;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

}  // namespace tarvo_api::services::projects
