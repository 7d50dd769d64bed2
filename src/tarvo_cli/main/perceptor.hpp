#pragma once

// Perceptor projects: their scaffolding.

#include <filesystem>
#include <string>

namespace tarvo_cli::main::perceptor {

// Writes a new perceptor project into a new folder named after `name` under
// `location`; returns it. Throws plugin_project::CreateError.
std::filesystem::path create(const std::string& name, const std::string& description, const std::string& location);

}  // namespace tarvo_cli::main::perceptor
