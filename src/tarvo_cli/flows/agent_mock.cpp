// The mock sim of `agent validate --runtime`.

#include <random>

#include "tarvo_api/interactive.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/flows/agent.hpp"
#include "tarvo_cli/flows/agent_validation.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_core/networking/sim/server.hpp"
#include "tarvo_core/networking/sim/simulator.hpp"
#include "tarvo_core/projects/space_util.hpp"

namespace tarvo_cli::flows::agent {
namespace {

using Json = pytext::ordered_json;
namespace space_util = tarvo_core::projects::space_util;
namespace sim = tarvo_core::networking::sim;

// Steps of one episode of the mock; it has no ending of its own.
constexpr int k_episode_steps = 100;

// Stands in for a platform sim: each observation is a fresh random sample of the sensor space,
// every reward is 0, and an episode is truncated after k_episode_steps accepted steps.
class MockSimulator : public sim::Simulator {
public:
    // Seeded from random_device, so two mocks give different samples and a run cannot be replayed.
    MockSimulator(space_util::Space sensor, space_util::Space action)
        : m_sensor(std::move(sensor)), m_action(std::move(action)), m_rng(std::random_device()()) {}

    Json sensor_space() const override { return m_sensor.description(); }
    Json action_space() const override { return m_action.description(); }

    // The reset options are ignored; the step count restarts and the info is an empty object.
    std::pair<Json, Json> reset(const Json&) override {
        m_steps = 0;
        return {m_sensor.sample(m_rng), Json::object()};
    }

    // A refused action throws before the count moves, so it brings truncation no closer. With 100
    // steps per episode, the 100th accepted step is the first reported as truncated, and every
    // later step stays truncated until reset.
    sim::StepResult step(const Json& action) override {
        if (!m_action.contains(action)) throw sim::SimRequestError("the action is not in the action space");
        ++m_steps;
        return {.observation = m_sensor.sample(m_rng), .reward = 0.0, .truncated = m_steps >= k_episode_steps};
    }

private:
    space_util::Space m_sensor;
    space_util::Space m_action;
    std::mt19937_64 m_rng;
    int m_steps = 0;
};

// The mock's simulator and its server, which stops when this goes.
struct Served {
    // Declared before the server: members are built in this order, so the server receives a
    // simulator that already exists, and destroyed in reverse, so the server stops before the
    // simulator goes.
    MockSimulator simulator;
    sim::server::SimServer server;
    // Port 0 lets the system pick a free port on loopback; the server starts inside the
    // constructor, so a Served is serving as soon as it exists.
    Served(MockSimulator mock) : simulator(std::move(mock)), server(simulator, "127.0.0.1", 0) { server.start(); }
};

// Looks for `recorded[which]["space"]`. A non-object record, a missing member, a non-object member
// or a null space all mean nothing was recorded. A space that fails to parse gets its own message
// carrying the parser's text. Both cases become MockSimUnavailable.
space_util::Space read_space(const Json& recorded, const char* which, const std::string& sim_label) {
    const Json* description = nullptr;
    if (recorded.is_object() && recorded.contains(which) && recorded.at(which).is_object() &&
        recorded.at(which).contains("space"))
        description = &recorded.at(which).at("space");
    if (description == nullptr || description->is_null())
        throw MockSimUnavailable("the platform has no " + std::string(which) + " recorded for the sim " + sim_label +
                                 "; validate and publish the sim first");
    try {
        return space_util::Space::from_json(*description);
    } catch (const space_util::SpaceError& error) {
        throw MockSimUnavailable("the " + std::string(which) + " recorded for the sim " + sim_label +
                                 " cannot be read: " + error.what());
    }
}

// A difference when the recorded mappings name another number of variables than the space holds.
void compare_mappings(const Json& recorded, const char* which, const space_util::Space& space,
                      std::vector<std::string>& warnings) {
    // `at` finds the member because this runs only after read_space accepted it as an object;
    // missing mappings default to null.
    const Json mappings = recorded.at(which).value("mappings", Json());
    // Mappings that are neither a list nor a mapping are not compared, so null gives no warning.
    if (!mappings.is_array() && !mappings.is_object()) return;
    const std::size_t slots = space.slot_names().size();
    // For example, 3 mapped variables against a space of 4 slots add one warning naming 3 and 4.
    if (mappings.size() != slots)
        warnings.push_back("The sim's " + std::string(which) + " maps " + std::to_string(mappings.size()) +
                           " variables, but its space holds " + std::to_string(slots) +
                           " values; the mock sends a value for each slot of the space");
}

// Lists the organization's projects and asks for one; a project with an empty name is labelled
// "unnamed".
std::string pick_project(const tarvo_api::nocode::APINoCode& api, const std::string& organization) {
    const std::vector<tarvo_api::contract::records::Project> projects = api.projects.list(organization);
    if (projects.empty()) throw MockSimUnavailable("the organization has no project");
    std::vector<std::string> labels;
    for (const auto& project : projects)
        labels.push_back((project.name.empty() ? "unnamed" : project.name) + " (uuid: " + project.id + ")");
    // choose returns an index into `labels`, which was built in the same order as `projects`.
    return projects[tarvo_api::interactive::choose("Select a project:", labels)].id;
}

}  // namespace

// `text` and `repr` are both the compact JSON dump. Only a dict space whose `spaces` is an object
// gets the per-key list, in the description's own key order.
agent_validation::SpaceText space_text(const Json& description) {
    agent_validation::SpaceText text{.text = description.dump(), .repr = description.dump(), .spaces = std::nullopt};
    if (description.value("type", "") == "dict" && description.contains("spaces") &&
        description.at("spaces").is_object()) {
        text.spaces.emplace();
        for (const auto& [key, sub] : description.at("spaces").items()) text.spaces->emplace_back(key, sub.dump());
    }
    return text;
}

// Each missing organization or project is asked for. The first sim of the project is looked up,
// named and its spaces read and compared. Only then is the server started, so any throw leaves
// nothing running.
MockSim mock_sim(const std::optional<std::string>& organization, const std::optional<std::string>& project,
                 std::vector<std::string>& warnings, agent_validation::AgentValidationReport* report) {
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    // cli_select asks the user when no organization was given.
    const std::string organization_id = organization ? *organization : api.organizations.cli_select().uuid;
    const std::string project_id = project ? *project : pick_project(api, organization_id);
    if (report != nullptr) {
        report->organization = organization_id;
        report->project = project_id;
    }

    // Only the first sim id is mocked; further sims add a warning below.
    const std::vector<std::string> sim_ids = api.projects.simulators.list(organization_id, project_id).simulatorIds;
    if (sim_ids.empty()) throw MockSimUnavailable("the project " + project_id + " has no sim");
    // The label starts as the quoted id and becomes the quoted name followed by the uuid when the
    // organization's sim list has that id with a non-empty name.
    std::string sim_label = "'" + sim_ids.front() + "'";
    for (const auto& simulator : api.sims.list(organization_id))
        if (simulator.id == sim_ids.front() && !simulator.name.empty())
            sim_label = "'" + simulator.name + "' (uuid: " + simulator.id + ")";
    if (report != nullptr) report->sim = sim_label;
    if (sim_ids.size() > 1)
        warnings.push_back("The project has " + std::to_string(sim_ids.size()) + " sims; the mock stands in for " +
                           sim_label + " only");

    // Both spaces are read before either mapping check, so a missing space stops the build before
    // any warning is added.
    const Json recorded = api.sim_spaces.get(organization_id, sim_ids.front());
    space_util::Space sensor = read_space(recorded, "sensor_space", sim_label);
    space_util::Space action = read_space(recorded, "action_space", sim_label);
    compare_mappings(recorded, "sensor_space", sensor, warnings);
    compare_mappings(recorded, "action_space", action, warnings);

    // The descriptions are taken before the spaces are moved into the simulator.
    MockSim mock{.sensor_space = sensor.description(), .action_space = action.description()};
    // A shared_ptr<void> made from shared_ptr<Served> keeps the Served deleter, so dropping the
    // last copy of MockSim::server still destroys the server and stops it.
    auto served = std::make_shared<Served>(MockSimulator(std::move(sensor), std::move(action)));
    // Read after start, so the port the system picked is known.
    mock.address = served->server.address();
    mock.server = std::move(served);
    return mock;
}

}  // namespace tarvo_cli::flows::agent
