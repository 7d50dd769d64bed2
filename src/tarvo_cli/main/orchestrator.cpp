/*
 * Lists the orchestrator plug-in types and scaffolds orchestrator projects through
 * plugin_project::create with the orchestrator template set.
 */
#include "tarvo_cli/main/orchestrator.hpp"

#include "tarvo_cli/main/plugin_project.hpp"
#include "tarvo_cli/main/plugin_templates.hpp"

namespace tarvo_cli::main::orchestrator {

// The list is built once, on the first call, and the returned reference stays valid.
const std::vector<std::string>& get_types() {
    static const std::vector<std::string> types{"orchestrator-controller", "orchestrator-teacher"};
    return types;
}

std::filesystem::path create(const std::string& type, const std::string& name, const std::string& description,
                             const std::string& location) {
    return plugin_project::create(plugin_templates::orchestrator(), "orchestrator", type, name, description, location);
}

}  // namespace tarvo_cli::main::orchestrator
