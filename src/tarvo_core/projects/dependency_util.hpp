#pragma once

// The requirements Python projects declare in their pyproject.toml.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvo_core::projects::dependency_util {

// A project file that cannot be read as one.
class DependencyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The entries of [project] dependencies of each file, in order, each once.
// Throws DependencyError for a file that is missing or not TOML, or whose
// dependencies are not a list of texts.
std::vector<std::string> generate_requirements_from_pyprojects(const std::vector<std::filesystem::path>& paths);

}  // namespace tarvo_core::projects::dependency_util
