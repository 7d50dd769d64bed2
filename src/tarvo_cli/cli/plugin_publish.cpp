/*
 * Publishes a plug-in folder: the user picks a project through a platform client from the dataset
 * context, then the group's publisher uploads `path` into that project.
 */
#include "tarvo_cli/cli/plugin_internal.hpp"
#include "tarvo_cli/dataset/context.hpp"

namespace tarvo_cli::cli::plugin_internal {

void publish(const Group& group, const std::string& path) {
    const tarvo_api::nocode::APINoCode api = dataset::context::platform();
    const tarvo_api::contract::records::Project project = api.projects.cli_select();
    group.publisher(path, project.organizationId, project.id);
}

}  // namespace tarvo_cli::cli::plugin_internal
