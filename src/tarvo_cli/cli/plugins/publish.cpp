/*
 * Publishes the plug-in at path into a project the user picks, passing that project's organization
 * and id to the group's publisher.
 */
#include "tarvo_cli/cli/plugins/internal.hpp"
#include "tarvo_cli/platform/context.hpp"

namespace tarvo_cli::cli::plugin_internal {

void publish(const Group& group, const std::string& path) {
    const tarvo_api::nocode::APINoCode api = platform::context::platform();
    const tarvo_api::contract::records::Project project = api.projects.cli_select();
    group.publisher(path, project.organizationId, project.id);
}

}  // namespace tarvo_cli::cli::plugin_internal
