#pragma once

// Agent projects: their types, their scaffolding, the mock of their sim and
// their publication.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pytext/ordered_json.hpp"

namespace tarvo_cli::flows::agent_validation {
class AgentValidationReport;
struct SpaceText;
}  // namespace tarvo_cli::flows::agent_validation

namespace tarvo_cli::flows::agent {

// The agent plug-in types `agent new --type` may name: the controller type
// first, the teacher type second (the type menu's entries stand for them).
const std::vector<std::string>& get_types();

// Writes a new agent project of `type` into a new folder named after `name`
// under `location`; returns it. Throws plugin_project::CreateError.
std::filesystem::path create(const std::string& type, const std::string& name, const std::string& description,
                             const std::string& location);

// No mock of the project's sim can be built; the text says why.
class MockSimUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A mock of a project's sim, served on a free loopback port while this lives.
struct MockSim {
    pytext::ordered_json sensor_space;
    pytext::ordered_json action_space;
    std::string address;  // host:port
    std::shared_ptr<void> server;
};

// What the report shows of a space description: its JSON text, and each
// sub-space of a dict space by key.
agent_validation::SpaceText space_text(const pytext::ordered_json& description);

// Builds a mock of the sim of `project` in `organization` (each asked for when
// absent) from the spaces the platform recorded for it, and serves it: its
// observations are samples of the sensor space, and it refuses actions outside
// the action space. Each way it differs from the sim is added to `warnings`;
// the report gets the organization, the project and the sim. Throws
// MockSimUnavailable when the project has no sim or no spaces are recorded.
MockSim mock_sim(const std::optional<std::string>& organization, const std::optional<std::string>& project,
                 std::vector<std::string>& warnings, agent_validation::AgentValidationReport* report);

// Packs the agent project in `path` and uploads it into the project (see
// plugin_publication::publish); tells the user on standard output.
void publish(const std::string& path, const std::string& organization_id, const std::string& project_id);

}  // namespace tarvo_cli::flows::agent
