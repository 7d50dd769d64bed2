/*
 * Lists the agent plug-in types and scaffolds agent projects by passing the agent template set and
 * the "agent" kind to plugin_project::create.
 */
#include "tarvo_cli/main/agent.hpp"

#include "tarvo_cli/main/plugin_project.hpp"
#include "tarvo_cli/main/plugin_templates.hpp"

namespace tarvo_cli::main::agent {

// The list is built on the first call and lives for the whole program, so the returned reference
// stays valid.
const std::vector<std::string>& get_types() {
    static const std::vector<std::string> types{"agent-controller", "agent-teacher", "agent-coach",
                                                "agent-coordinated-set", "agent-coordinated-population"};
    return types;
}

std::filesystem::path create(const std::string& type, const std::string& name, const std::string& description,
                             const std::string& location) {
    // `type` is passed on as given; this function does not compare it with get_types().
    return plugin_project::create(plugin_templates::agent(), "agent", type, name, description, location);
}

}  // namespace tarvo_cli::main::agent
