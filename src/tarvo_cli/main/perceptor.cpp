/*
 * Scaffolds perceptor projects; perceptors have one type, so "perceptor" is passed as both the
 * kind and the type.
 */
#include "tarvo_cli/main/perceptor.hpp"

#include "tarvo_cli/main/plugin_project.hpp"
#include "tarvo_cli/main/plugin_templates.hpp"

namespace tarvo_cli::main::perceptor {

std::filesystem::path create(const std::string& name, const std::string& description, const std::string& location) {
    return plugin_project::create(plugin_templates::perceptor(), "perceptor", "perceptor", name, description, location);
}

}  // namespace tarvo_cli::main::perceptor
