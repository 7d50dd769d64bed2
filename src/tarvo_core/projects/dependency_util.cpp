/*
 * Merges the [project] dependencies of several pyproject.toml files into one list. Files are read
 * in the order given, and each requirement text is kept at its first appearance.
 */
#include "tarvo_core/projects/dependency_util.hpp"

#include <algorithm>

#include <toml++/toml.h>

namespace tarvo_core::projects::dependency_util {

std::vector<std::string> generate_requirements_from_pyprojects(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> requirements;
    for (const std::filesystem::path& path : paths) {
        toml::table project;
        try {
            project = toml::parse_file(path.string());
        } catch (const toml::parse_error& error) {
            throw DependencyError("Could not read " + path.string() + ": " + std::string(error.description()));
        }
        // The chained lookups give an empty view when the table or the key is missing, and such a
        // file adds nothing.
        const toml::node_view<toml::node> dependencies = project["project"]["dependencies"];
        if (!dependencies) continue;
        const toml::array* list = dependencies.as_array();
        if (list == nullptr) throw DependencyError(path.string() + ": [project] dependencies must be a list of texts");
        for (const toml::node& item : *list) {
            const std::optional<std::string> requirement = item.value<std::string>();
            if (!requirement) throw DependencyError(path.string() + ": [project] dependencies must be a list of texts");
            // Duplicates are found by exact text, so "numpy" and "numpy>=1" are both kept.
            if (std::find(requirements.begin(), requirements.end(), *requirement) == requirements.end())
                requirements.push_back(*requirement);
        }
    }
    return requirements;
}

}  // namespace tarvo_core::projects::dependency_util
