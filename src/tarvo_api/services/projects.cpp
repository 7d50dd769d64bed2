/*
 * Reads a project's linked simulators, links a simulator to a project, and lists an organization's
 * projects. It also runs the organization-then-project picker that the scenario, orchestration and
 * plug-in pickers start from.
 */
#include "tarvo_api/services/projects.hpp"

#include "tarvo_api/interactive.hpp"
#include "tarvo_api/services/organizations.hpp"

namespace tarvo_api::services::projects {

ProjectSimulators Simulators::list(const std::string& organization_id, const std::string& project_id) const {
    return transport::read<ProjectSimulators>(
        m_transport->call(
            {.path = transport::path({"organizations", organization_id, "projects", project_id, "simulators"})}),
        "the project's simulators");
}

void Simulators::link(const std::string& organization_id, const std::string& project_id,
                      const std::string& sim_id) const {
    // A PUT to the simulator's own path under the project, with no body. The reply is discarded.
    m_transport->call(
        {.method = "PUT",
         .path = transport::path({"organizations", organization_id, "projects", project_id, "simulators", sim_id})});
}

std::vector<Project> Projects::list(const std::string& organization_id) const {
    return transport::read<std::vector<Project>>(
        m_transport->call({.path = transport::path({"organizations", organization_id, "projects"})}),
        "the project list");
}

Project Projects::cli_select() const {
    // Uses a fresh Organizations over the same transport. With only one organization that prompt
    // is skipped, so the user may see only the project menu.
    const organizations::Organization organization = organizations::Organizations(m_transport).cli_select();
    const std::vector<Project> projects = list(organization.uuid);
    if (projects.empty()) {
        throw common::APIError("The organization '" + organization.name + "' has no project yet.");
    }
    std::vector<std::string> labels;
    for (const Project& project : projects) labels.push_back(organizations::label(project.name, project.id));
    Project chosen = projects[interactive::choose("Select a project:", labels)];
    // A project record may come back without organizationId. It is filled from the chosen
    // organization so that callers such as the scenario and plug-in pickers can build project
    // paths from the returned Project alone.
    if (chosen.organizationId.empty()) chosen.organizationId = organization.uuid;
    return chosen;
}

}  // namespace tarvo_api::services::projects
