/*
 * Connects agent projects to the shared plug-in machinery. Scaffolding goes through plugin_project
 * with the agent template, and publication goes through plugin_publication with the Projects
 * agents service. One type list serves both as the set of allowed types and as the types handed to
 * publication.
 */
#include "tarvo_cli/flows/agent.hpp"

#include "tarvo_cli/flows/plugin_project.hpp"
#include "tarvo_cli/flows/plugin_publication.hpp"
#include "tarvo_cli/flows/plugin_templates.hpp"

namespace tarvo_cli::flows::agent {

// Built once on first call; the returned reference stays valid for the rest of the program.
const std::vector<std::string>& get_types() {
    static const std::vector<std::string> types{"agent-controller", "agent-teacher", "agent-coach",
                                                "agent-coordinated-set", "agent-coordinated-population"};
    return types;
}

std::filesystem::path create(const std::string& type, const std::string& name, const std::string& description,
                             const std::string& location) {
    return plugin_project::create(plugin_templates::agent(), "agent", type, name, description, location);
}

void publish(const std::string& path, const std::string& organization_id, const std::string& project_id) {
    plugin_publication::publish(
        path, organization_id, project_id,
        {.noun = "Agent", .service = &tarvo_api::services::projects::Projects::agents, .types = get_types()});
}

}  // namespace tarvo_cli::flows::agent
