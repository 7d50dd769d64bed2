#pragma once

// Perceptor projects: their scaffolding and their publication.

#include <filesystem>
#include <string>

namespace tarvo_cli::flows::perceptor {

// Writes a new perceptor project into a new folder named after `name` under
// `location`; returns it. Throws plugin_project::CreateError.
std::filesystem::path create(const std::string& name, const std::string& description, const std::string& location);

// Packs the perceptor project in `path` and uploads it into the project (see
// plugin_publication::publish); tells the user on standard output.
void publish(const std::string& path, const std::string& organization_id, const std::string& project_id);

}  // namespace tarvo_cli::flows::perceptor
