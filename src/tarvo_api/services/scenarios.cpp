/*
 * Covers a project's scenarios: listing, fetching one, creating, full replacement, and a terminal
 * picker. Two helpers build the collection and item paths, and one helper builds the body, so
 * create and update send the same three members. Each reply is parsed into Scenario through
 * transport::read, with a label naming it in errors. cli_select starts from the project picker and
 * then offers the project's scenarios.
 */
#include "tarvo_api/services/scenarios.hpp"

#include "tarvo_api/interactive.hpp"
#include "tarvo_api/services/organizations.hpp"
#include "tarvo_api/services/projects.hpp"

namespace tarvo_api::services::scenarios {
namespace {

std::string scenarios_path(const std::string& organization_id, const std::string& project_id) {
    return transport::path({"organizations", organization_id, "projects", project_id, "scenarios"});
}

std::string scenario_path(const std::string& organization_id, const std::string& project_id,
                          const std::string& scenario_id) {
    return transport::path({"organizations", organization_id, "projects", project_id, "scenarios", scenario_id});
}

// All three members are always sent. conditions defaults to an empty array, so fields built
// without conditions send "conditions":[]. An update built that way saves the scenario with no
// conditions.
Json body(const ScenarioFields& fields) {
    return {{"name", fields.name}, {"simulatorId", fields.simulator_id}, {"conditions", fields.conditions}};
}

}  // namespace

std::vector<Scenario> Scenarios::list(const std::string& organization_id, const std::string& project_id) const {
    return transport::read<std::vector<Scenario>>(
        m_transport->call({.path = scenarios_path(organization_id, project_id)}), "the scenario list");
}

Scenario Scenarios::get(const std::string& organization_id, const std::string& project_id,
                        const std::string& scenario_id) const {
    return transport::read<Scenario>(
        m_transport->call({.path = scenario_path(organization_id, project_id, scenario_id)}), "the scenario");
}

Scenario Scenarios::create(const std::string& organization_id, const std::string& project_id,
                           const ScenarioFields& fields) const {
    return transport::read<Scenario>(
        m_transport->call(
            {.method = "POST", .path = scenarios_path(organization_id, project_id), .body = body(fields)}),
        "the new scenario");
}

// A PUT of the full body, unlike the PATCH that guidance uses, which matches the replace described
// in the header.
Scenario Scenarios::update(const std::string& organization_id, const std::string& project_id,
                           const std::string& scenario_id, const ScenarioFields& fields) const {
    return transport::read<Scenario>(
        m_transport->call(
            {.method = "PUT", .path = scenario_path(organization_id, project_id, scenario_id), .body = body(fields)}),
        "the saved scenario");
}

Selection Scenarios::cli_select() const {
    // The project picker has already filled organizationId from the chosen organization when the
    // record lacked it, so list can build the path from the returned project alone.
    const projects::Project project = projects::Projects(m_transport).cli_select();
    const std::vector<Scenario> scenarios = list(project.organizationId, project.id);
    // An empty list ends the selection with an APIError naming the project, before choose is ever
    // reached.
    if (scenarios.empty()) throw common::APIError("The project '" + project.name + "' has no scenario yet.");
    std::vector<std::string> labels;
    for (const Scenario& scenario : scenarios) labels.push_back(organizations::label(scenario.name, scenario.id));
    // The menu is shown even for a single scenario, and the chosen one is copied out of the const
    // list.
    return {project.organizationId, project.id, scenarios[interactive::choose("Select a scenario:", labels)]};
}

}  // namespace tarvo_api::services::scenarios
