/*
 * Orchestrator projects as one case of the shared plug-in flows. Creation passes the orchestrator
 * templates, with "orchestrator" as the folder name to fall back on. Publication passes the noun,
 * the projects' orchestrators service and the two types, so a package declaring any other type is
 * refused.
 */
#include "tarvo_cli/flows/orchestrator.hpp"

#include "tarvo_cli/flows/plugin_project.hpp"
#include "tarvo_cli/flows/plugin_publication.hpp"
#include "tarvo_cli/flows/plugin_templates.hpp"

namespace tarvo_cli::flows::orchestrator {

const std::vector<std::string>& get_types() {
    // Static, because publish's Kind keeps a reference to this vector, which must outlive each
    // call.
    static const std::vector<std::string> types{"orchestrator-controller", "orchestrator-teacher"};
    return types;
}

std::filesystem::path create(const std::string& type, const std::string& name, const std::string& description,
                             const std::string& location) {
    return plugin_project::create(plugin_templates::orchestrator(), "orchestrator", type, name, description, location);
}

void publish(const std::string& path, const std::string& organization_id, const std::string& project_id) {
    plugin_publication::publish(path, organization_id, project_id,
                                {.noun = "Orchestrator",
                                 .service = &tarvo_api::services::projects::Projects::orchestrators,
                                 .types = get_types()});
}

}  // namespace tarvo_cli::flows::orchestrator
