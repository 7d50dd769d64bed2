/*
 * Perceptor projects through the shared plug-in flows. The type is always "perceptor", and that
 * word is also the folder name when the given name leaves no usable characters. Publication
 * accepts only packages declaring that type.
 */
#include "tarvo_cli/flows/perceptor.hpp"

#include <vector>

#include "tarvo_cli/flows/plugin_project.hpp"
#include "tarvo_cli/flows/plugin_publication.hpp"
#include "tarvo_cli/flows/plugin_templates.hpp"

namespace tarvo_cli::flows::perceptor {
namespace {

// A perceptor has the one plug-in type.
const std::vector<std::string>& types() {
    // Static, so the reference held in Kind::types stays valid.
    static const std::vector<std::string> only{"perceptor"};
    return only;
}

}  // namespace

std::filesystem::path create(const std::string& name, const std::string& description, const std::string& location) {
    return plugin_project::create(plugin_templates::perceptor(), "perceptor", "perceptor", name, description, location);
}

void publish(const std::string& path, const std::string& organization_id, const std::string& project_id) {
    plugin_publication::publish(
        path, organization_id, project_id,
        {.noun = "Perceptor", .service = &tarvo_api::services::projects::Projects::perceptors, .types = types()});
}

}  // namespace tarvo_cli::flows::perceptor
